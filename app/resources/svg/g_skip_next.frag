<path d="M16.5 4H19v16h-2.5z"/><path d="M4 4v16l11.5-8z"/>
