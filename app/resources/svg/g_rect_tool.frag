<path fill-rule="evenodd" d="M4 6h16v12H4z M5.8 7.8v8.4h12.4V7.8z"/>
