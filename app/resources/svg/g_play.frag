<path d="M7 4l13 8-13 8z"/>
