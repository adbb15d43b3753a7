<path d="M3 11.3h18v1.4H3z"/>
