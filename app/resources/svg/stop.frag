<rect x="6" y="1" width="3" height="13" rx="1"/><rect x="1" y="6" width="13" height="3" rx="1"/><rect x="0" y="12.6" width="0" height="0"/>
