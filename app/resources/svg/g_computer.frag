<path fill-rule="evenodd" d="M3 4h18v12H3z M4.8 5.8v8.4h14.4V5.8z"/><path d="M10 16h4v3h3v1.6H7V19h3z"/>
