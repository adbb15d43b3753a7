<path fill-rule="evenodd" d="M3 6h18v12H3z M4.8 7.8v8.4h14.4V7.8z"/><path d="M10 9.2v5.6l4.8-2.8z"/>
