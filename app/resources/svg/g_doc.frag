<path fill-rule="evenodd" d="M6 3h8l4 4v14H6z M7.8 4.8v14.4h8.4V8h-3V4.8z"/><path d="M9 11h6v1.4H9zM9 14h6v1.4H9zM9 17h4v1.4H9z"/>
