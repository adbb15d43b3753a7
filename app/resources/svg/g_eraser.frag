<path d="M14.5 3.5l6 6-9 9H6l-3-3z"/><path d="M12 20h8v1.8h-8z"/>
