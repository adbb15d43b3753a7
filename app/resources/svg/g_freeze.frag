<path d="M11 2h2v20h-2z"/><path d="M11 2h2v20h-2z" transform="rotate(60 12 12)"/><path d="M11 2h2v20h-2z" transform="rotate(120 12 12)"/>
