<path fill-rule="evenodd" d="M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z M12 4.8a7.2 7.2 0 0 0 0 14.4z"/>
