<path d="M9 3h6v2h5v2H4V5h5z"/><path d="M6 8.5h12l-1 12.5H7z"/>
