<path fill-rule="evenodd" d="M4 6h16v12H4z M5.8 7.8v8.4h12.4V7.8z"/><path d="M7 15l3.5-4.5 2.5 3 1.8-2 2.7 3.5z"/><circle cx="15.5" cy="10" r="1.3"/>
