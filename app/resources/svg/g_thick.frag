<path d="M3 9h18v6H3z"/>
