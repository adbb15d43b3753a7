<path fill-rule="evenodd" d="M3 3h14l4 4v14H3z M6 5v5h10V5z M12 13.5a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"/>
