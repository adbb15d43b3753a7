<path d="M6 4h4.5v16H6zM13.5 4H18v16h-4.5z"/>
