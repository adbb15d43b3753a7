<path fill-rule="evenodd" d="M3 5h18v12H3z M4.8 6.8v8.4h14.4V6.8z"/><path d="M9 19h6v1.6H9z"/><path d="M6.5 7.5l11 7-1 1.5-11-7z"/>
