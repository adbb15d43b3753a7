<path fill-rule="evenodd" d="M3 5h18v14H3z M4.8 6.8v10.4h14.4V6.8z"/><path d="M7 9h10v6H7z"/>
