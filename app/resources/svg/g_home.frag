<path d="M12 3l9 8h-2.5v9h-5v-6h-3v6h-5v-9H3z"/>
