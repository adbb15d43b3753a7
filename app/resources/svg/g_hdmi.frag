<path fill-rule="evenodd" d="M2 8h20v5l-3 3H5l-3-3z M3.8 9.8v2.5l2 2h12.4l2-2V9.8z"/><path d="M6 11h12v1.4H6z"/>
