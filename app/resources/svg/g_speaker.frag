<path d="M4 9h4l5-4v14l-5-4H4z"/>
