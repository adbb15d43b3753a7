<path d="M5 4h2.5v16H5z"/><path d="M20 4v16L8.5 12z"/>
