<path fill-rule="evenodd" d="M6 5h12v14H6z M7.8 6.8v10.4h8.4V6.8z"/><path d="M9.5 9h5v6h-5z"/>
