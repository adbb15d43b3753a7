<path d="M3 9h4l5-4v14l-5-4H3z"/><path d="M15 11h6v2h-6z"/><path d="M17 8h2v8h-2z"/>
