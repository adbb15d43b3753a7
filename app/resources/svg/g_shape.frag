<path fill-rule="evenodd" d="M3 3h10v10H3z M4.8 4.8v6.4h6.4V4.8z"/><path fill-rule="evenodd" d="M15.5 10a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11z M15.5 11.8a3.7 3.7 0 1 0 0 7.4 3.7 3.7 0 0 0 0-7.4z"/>
