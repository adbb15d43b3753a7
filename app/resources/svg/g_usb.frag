<path d="M11 3h2v13h-2z"/><path d="M9 3l3-2.5L15 3z"/><path d="M6 8h2v4l4 3v1.8l-6-4.5z"/><path d="M16 6h3v3h-1v3l-5.5 4v-1.8l4-3V9h-.5z"/><circle cx="12" cy="19" r="2.5"/>
