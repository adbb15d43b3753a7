<path fill-rule="evenodd" d="M0 1h15v10H0z M1.6 2.6v6.8h11.8V2.6z"/><path d="M4.5 12.6h6v1.4h-6z"/><path d="M6 4.2l3.6 1.8L6 7.8z"/>
