<path fill-rule="evenodd" d="M2 8h20v9H2z M6.5 9.5a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"/><path d="M14 10.5h5.5v1.6H14zM14 13.5h4v1.6h-4z"/><path d="M4 17h3v2H4zM17 17h3v2h-3z"/>
