#!/usr/bin/env python3
"""Writes images.txt (what velto_svgrender draws) and the glyph fragments
svg/g_*.frag from the tables below. Run after changing a colour, a size or a
glyph; the build renders the PNGs."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Glyphs on a 24 x 24 grid, drawn with the fill of their button.
GLYPHS = {
    'photo': '<path fill-rule="evenodd" d="M4 6h16v12H4z M5.8 7.8v8.4h12.4V7.8z"/><path d="M7 15l3.5-4.5 2.5 3 1.8-2 2.7 3.5z"/><circle cx="15.5" cy="10" r="1.3"/>',
    'video': '<path fill-rule="evenodd" d="M3 6h18v12H3z M4.8 7.8v8.4h14.4V7.8z"/><path d="M10 9.2v5.6l4.8-2.8z"/>',
    'music': '<path d="M9 5.5l10-2v11.2a2.6 2.6 0 1 1-1.8-2.4V7.2l-6.4 1.3v8.2a2.6 2.6 0 1 1-1.8-2.4z"/>',
    'doc': '<path fill-rule="evenodd" d="M6 3h8l4 4v14H6z M7.8 4.8v14.4h8.4V8h-3V4.8z"/><path d="M9 11h6v1.4H9zM9 14h6v1.4H9zM9 17h4v1.4H9z"/>',
    'power': '<path d="M11 3h2v9h-2z"/><path d="M7.1 6.3l1.3 1.4A6 6 0 1 0 15.6 7.7l1.3-1.4A8 8 0 1 1 7.1 6.3z"/>',
    'freeze': '<path d="M11 2h2v20h-2z"/><path d="M11 2h2v20h-2z" transform="rotate(60 12 12)"/><path d="M11 2h2v20h-2z" transform="rotate(120 12 12)"/>',
    'blank': '<path fill-rule="evenodd" d="M3 5h18v12H3z M4.8 6.8v8.4h14.4V6.8z"/><path d="M9 19h6v1.6H9z"/><path d="M6.5 7.5l11 7-1 1.5-11-7z"/>',
    'speaker': '<path d="M4 9h4l5-4v14l-5-4H4z"/>',
    'volume_low': '<path d="M3 9h4l5-4v14l-5-4H3z"/><path d="M15 11h6v2h-6z"/>',
    'volume_high': '<path d="M3 9h4l5-4v14l-5-4H3z"/><path d="M15 11h6v2h-6z"/><path d="M17 8h2v8h-2z"/>',
    'volume_1': '<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M15 9.5a3.5 3.5 0 0 1 0 5l-1-1a2 2 0 0 0 0-3z"/>',
    'volume_2': '<path d="M3 9h4l5-4v14l-5-4H3z"/><path d="M14 9.5a3.5 3.5 0 0 1 0 5l-1-1a2 2 0 0 0 0-3z"/><path d="M16.5 7a7 7 0 0 1 0 10l-1.1-1.1a5.4 5.4 0 0 0 0-7.8z"/>',
    'volume_3': '<path d="M2 9h4l5-4v14l-5-4H2z"/><path d="M13 9.5a3.5 3.5 0 0 1 0 5l-1-1a2 2 0 0 0 0-3z"/><path d="M15.5 7a7 7 0 0 1 0 10l-1.1-1.1a5.4 5.4 0 0 0 0-7.8z"/><path d="M18 4.5a10.5 10.5 0 0 1 0 15l-1.1-1.1a9 9 0 0 0 0-12.8z"/>',
    'mute': '<path d="M3 9h4l5-4v14l-5-4H3z"/><path d="M14.5 9.5l1.1-1.1 2.4 2.4 2.4-2.4 1.1 1.1-2.4 2.4 2.4 2.4-1.1 1.1-2.4-2.4-2.4 2.4-1.1-1.1 2.4-2.4z"/>',
    'computer': '<path fill-rule="evenodd" d="M3 4h18v12H3z M4.8 5.8v8.4h14.4V5.8z"/><path d="M10 16h4v3h3v1.6H7V19h3z"/>',
    'wireless': '<path d="M12 17.5a1.8 1.8 0 1 1 0 3.6 1.8 1.8 0 0 1 0-3.6z"/><path d="M7.5 14.3a6.4 6.4 0 0 1 9 0l-1.3 1.3a4.6 4.6 0 0 0-6.4 0z"/><path d="M4.6 11.4a10.5 10.5 0 0 1 14.8 0l-1.3 1.3a8.7 8.7 0 0 0-12.2 0z"/><path d="M1.8 8.5a14.4 14.4 0 0 1 20.4 0l-1.3 1.3a12.6 12.6 0 0 0-17.8 0z"/>',
    'usb': '<path d="M11 3h2v13h-2z"/><path d="M9 3l3-2.5L15 3z"/><path d="M6 8h2v4l4 3v1.8l-6-4.5z"/><path d="M16 6h3v3h-1v3l-5.5 4v-1.8l4-3V9h-.5z"/><circle cx="12" cy="19" r="2.5"/>',
    'usb_b': '<path fill-rule="evenodd" d="M6 5h12v14H6z M7.8 6.8v10.4h8.4V6.8z"/><path d="M9.5 9h5v6h-5z"/>',
    'hdmi': '<path fill-rule="evenodd" d="M2 8h20v5l-3 3H5l-3-3z M3.8 9.8v2.5l2 2h12.4l2-2V9.8z"/><path d="M6 11h12v1.4H6z"/>',
    's_video': '<path fill-rule="evenodd" d="M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z M12 4.8a7.2 7.2 0 1 0 0 14.4 7.2 7.2 0 0 0 0-14.4z"/><circle cx="9" cy="10" r="1.3"/><circle cx="15" cy="10" r="1.3"/><circle cx="8.5" cy="14" r="1.3"/><circle cx="15.5" cy="14" r="1.3"/>',
    'component': '<circle cx="6" cy="12" r="3.2"/><circle cx="12" cy="12" r="3.2"/><circle cx="18" cy="12" r="3.2"/>',
    'chevron_left': '<path d="M15 4l1.6 1.6L10.2 12l6.4 6.4L15 20l-8-8z"/>',
    'chevron_right': '<path d="M9 4l8 8-8 8-1.6-1.6 6.4-6.4-6.4-6.4z"/>',
    'zoom_in': '<path fill-rule="evenodd" d="M10 3a7 7 0 1 1 0 14 7 7 0 0 1 0-14z M10 4.8a5.2 5.2 0 1 0 0 10.4 5.2 5.2 0 0 0 0-10.4z"/><path d="M14.6 16l1.4-1.4 5.5 5.5-1.4 1.4z"/><path d="M9.2 7h1.6v2.2H13v1.6h-2.2V13H9.2v-2.2H7V9.2h2.2z"/>',
    'zoom_out': '<path fill-rule="evenodd" d="M10 3a7 7 0 1 1 0 14 7 7 0 0 1 0-14z M10 4.8a5.2 5.2 0 1 0 0 10.4 5.2 5.2 0 0 0 0-10.4z"/><path d="M14.6 16l1.4-1.4 5.5 5.5-1.4 1.4z"/><path d="M7 9.2h6v1.6H7z"/>',
    'play': '<path d="M7 4l13 8-13 8z"/>',
    'pause': '<path d="M6 4h4.5v16H6zM13.5 4H18v16h-4.5z"/>',
    'skip_prev': '<path d="M5 4h2.5v16H5z"/><path d="M20 4v16L8.5 12z"/>',
    'skip_next': '<path d="M16.5 4H19v16h-2.5z"/><path d="M4 4v16l11.5-8z"/>',
    'go': '<path d="M4 11h11.5l-4-4L13 5.5l6.5 6.5-6.5 6.5-1.5-1.5 4-4H4z"/>',
    'refresh': '<path d="M12 4a8 8 0 0 1 7.4 5H22l-3.8 4.5L14.4 9h2.9A6.2 6.2 0 1 0 18 14.5l1.7.7A8 8 0 1 1 12 4z"/>',
    'home': '<path d="M12 3l9 8h-2.5v9h-5v-6h-3v6h-5v-9H3z"/>',
    'star': '<path d="M12 2.5l2.9 6 6.6.8-4.9 4.6 1.3 6.6L12 17.3l-5.9 3.2 1.3-6.6-4.9-4.6 6.6-.8z"/>',
    'clock': '<path fill-rule="evenodd" d="M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z M12 4.8a7.2 7.2 0 1 0 0 14.4 7.2 7.2 0 0 0 0-14.4z"/><path d="M11.1 7h1.8v4.6l3.3 2-.9 1.5-4.2-2.5z"/>',
    'gear': '<path d="M10.5 2h3l.5 2.6 1.7.7 2.2-1.5 2.1 2.1-1.5 2.2.7 1.7 2.6.5v3l-2.6.5-.7 1.7 1.5 2.2-2.1 2.1-2.2-1.5-1.7.7-.5 2.6h-3l-.5-2.6-1.7-.7-2.2 1.5-2.1-2.1 1.5-2.2-.7-1.7L2 13.5v-3l2.6-.5.7-1.7-1.5-2.2 2.1-2.1 2.2 1.5 1.7-.7z M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z" fill-rule="evenodd"/>',
    'close': '<path d="M5.6 4.2L12 10.6l6.4-6.4 1.4 1.4-6.4 6.4 6.4 6.4-1.4 1.4-6.4-6.4-6.4 6.4-1.4-1.4 6.4-6.4-6.4-6.4z"/>',
    'trash': '<path d="M9 3h6v2h5v2H4V5h5z"/><path d="M6 8.5h12l-1 12.5H7z"/>',
    'plus': '<path d="M10.8 4h2.4v6.8H20v2.4h-6.8V20h-2.4v-6.8H4v-2.4h6.8z"/>',
    'undo': '<path d="M9 4v4h5a6.5 6.5 0 0 1 0 13H8v-2.2h6a4.3 4.3 0 0 0 0-8.6H9v4L3 9.1z"/>',
    'redo': '<path d="M15 4v4h-5a6.5 6.5 0 0 0 0 13h6v-2.2h-6a4.3 4.3 0 0 1 0-8.6h5v4l6-5.1z"/>',
    'move': '<path d="M12 2l3.5 3.5h-2.4V11h5.4V8.5L22 12l-3.5 3.5V13h-5.4v5.5h2.4L12 22l-3.5-3.5h2.4V13H5.5v2.5L2 12l3.5-3.5V11h5.4V5.5H8.5z"/>',
    'eraser': '<path d="M14.5 3.5l6 6-9 9H6l-3-3z"/><path d="M12 20h8v1.8h-8z"/>',
    'pen': '<path d="M3 17.5L14.5 6l3.5 3.5L6.5 21H3z"/><path d="M15.6 4.9l2-2 3.5 3.5-2 2z"/>',
    'brush': '<path d="M19.5 2.5l2 2-8.5 10-2-2z"/><path d="M9.8 13.8l1.4 1.4c.8 3.5-2.2 6.3-7.7 5.8 2-1.5 1.4-3.4 2.6-5.2 1-1.5 2.5-2.1 3.7-2z"/>',
    'shape': '<path fill-rule="evenodd" d="M3 3h10v10H3z M4.8 4.8v6.4h6.4V4.8z"/><path fill-rule="evenodd" d="M15.5 10a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11z M15.5 11.8a3.7 3.7 0 1 0 0 7.4 3.7 3.7 0 0 0 0-7.4z"/>',
    'palette': '<path d="M12 3a9 9 0 0 0 0 18c1.4 0 2-1 1.5-2.2-.6-1.3.2-2.8 1.8-2.8H18a3 3 0 0 0 3-3c0-5.5-4-10-9-10z M7.5 11a1.5 1.5 0 1 1 0-3 1.5 1.5 0 0 1 0 3z M10.5 7.5a1.5 1.5 0 1 1 0-3 1.5 1.5 0 0 1 0 3z M15 7.5a1.5 1.5 0 1 1 0-3 1.5 1.5 0 0 1 0 3z M17.5 11a1.5 1.5 0 1 1 0-3 1.5 1.5 0 0 1 0 3z" fill-rule="evenodd"/>',
    'save': '<path fill-rule="evenodd" d="M3 3h14l4 4v14H3z M6 5v5h10V5z M12 13.5a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"/>',
    'list': '<path d="M4 5h3v3H4zM9 5h11v3H9zM4 10.5h3v3H4zM9 10.5h11v3H9zM4 16h3v3H4zM9 16h11v3H9z"/>',
    'grid': '<path d="M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z"/>',
    'one_screen': '<path fill-rule="evenodd" d="M3 5h18v14H3z M4.8 6.8v10.4h14.4V6.8z"/><path d="M7 9h10v6H7z"/>',
    'four_screens': '<path d="M3 5h8.5v6.5H3zM12.5 5H21v6.5h-8.5zM3 12.5h8.5V19H3zM12.5 12.5H21V19h-8.5z"/>',
    'user': '<path d="M12 3a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9z"/><path d="M3.5 21c0-4.5 3.8-7.5 8.5-7.5s8.5 3 8.5 7.5z"/>',
    'projector': '<path fill-rule="evenodd" d="M2 8h20v9H2z M6.5 9.5a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"/><path d="M14 10.5h5.5v1.6H14zM14 13.5h4v1.6h-4z"/><path d="M4 17h3v2H4zM17 17h3v2h-3z"/>',
    'collapse': '<path d="M14 6l1.5 1.5L11 12l4.5 4.5L14 18l-6-6z"/>',
    'line_tool': '<path d="M4.5 18.3L18.3 4.5l1.2 1.2L5.7 19.5z"/>',
    'rect_tool': '<path fill-rule="evenodd" d="M4 6h16v12H4z M5.8 7.8v8.4h12.4V7.8z"/>',
    'ellipse_tool': '<path fill-rule="evenodd" d="M12 5c4.4 0 8 3.1 8 7s-3.6 7-8 7-8-3.1-8-7 3.6-7 8-7z M12 6.8c-3.5 0-6.2 2.3-6.2 5.2s2.7 5.2 6.2 5.2 6.2-2.3 6.2-5.2-2.7-5.2-6.2-5.2z"/>',
    'curve_tool': '<path d="M3.5 17c3-9 6-9 8.5-4s5.5 5 8.5-4l1.6.6c-3.4 10.4-7.6 10.4-11.7 3.4C8.3 9 6.2 9.6 5.1 17.6z"/>',
    'thin': '<path d="M3 11.3h18v1.4H3z"/>',
    'thick': '<path d="M3 9h18v6H3z"/>',
    'opacity': '<circle cx="12" cy="12" r="9"/>',
    'translucent': '<path fill-rule="evenodd" d="M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z M12 4.8a7.2 7.2 0 0 0 0 14.4z"/>',
}

BLUE = ('#4d6382', '#6985ad', '#445873')   # normal, hover, pressed glyph colours
lines = []
def add(out, w, h, src, **keys):
    out = out.replace(' ', '%20')
    lines.append(' '.join([out, str(w), str(h), src] + ['%s=%s' % kv for kv in keys.items()]))
def comment(text):
    lines.append('')
    lines.append('# ' + text)
def glyph(name):
    return 'file:g_%s.frag' % name

def icon_states(folder, stem, glyph_name, w, h, suffixes, dark=False, r=4, **extra):
    """One image per state suffix: n/h/p/dis or ''/hover/push."""
    for suffix in suffixes:
        state = {'': 'n', 'n': 'n', 'hover': 'h', 'h': 'h', 'push': 'p', 'p': 'p', 'dis': 'dis'}[suffix]
        if dark:
            fg = {'n': '#ffffff', 'h': '#bff0ff', 'p': '#7cd7f0', 'dis': '#8a99ad'}[state]
            bg, bgo = {'n': ('#ffffff', 0), 'h': ('#ffffff', 0.14), 'p': ('#000000', 0.18), 'dis': ('#ffffff', 0)}[state]
        else:
            fg = {'n': BLUE[0], 'h': BLUE[1], 'p': BLUE[2], 'dis': '#b4bfcc'}[state]
            bg, bgo = {'n': ('#ffffff', 0), 'h': ('#dfe6ef', 1), 'p': ('#c9d3e0', 1), 'dis': ('#ffffff', 0)}[state]
        name = stem if suffix == '' else '%s_%s' % (stem, suffix)
        add('%s/%s.png' % (folder, name), w, h, 'iconbtn.svg', R=r, BG=bg, BGO=bgo, EDGE='#8f9cae',
            EDGEO=0, FG=fg, GLYPH=glyph(glyph_name), **extra)

PILL = {  # state: top, bottom, edge, text-side glyph colour
    'n': ('#3fa0e0', '#2a7fc0', '#2270aa', '#ffffff'),
    'h': ('#5bb2ec', '#3a90d0', '#2a80ba', '#ffffff'),
    'p': ('#2a7fc0', '#226aa3', '#1b5c8e', '#ffffff'),
    'dis': ('#c3cad3', '#aeb7c2', '#a1abb8', '#eef1f4'),
}
def pill_states(folder, stem, w, h, suffixes, glyph_name='none', palette=PILL, r=4):
    for suffix in suffixes:
        state = {'': 'n', 'n': 'n', 'hover': 'h', 'h': 'h', 'push': 'p', 'p': 'p', 'dis': 'dis'}[suffix]
        top, bottom, edge, fg = palette[state]
        name = stem if suffix == '' else '%s_%s' % (stem, suffix)
        add('%s/%s.png' % (folder, name), w, h, 'pill.svg', R=r, TOP=top, BOTTOM=bottom, EDGE=edge, FG=fg,
            IX=h * 0.75, IS=h * 0.5 / 24, GLYPH=glyph(glyph_name))

def window_bg(path, w, h, title):
    add(path, w, h, 'window.svg', BODY='#ffffff', TOP='#566e90', BOTTOM='#3e5170', TH=title, TR=w - 6)

def field(path, w, h, fill='#ffffff', edge='#b8c2cf', r=3, fo=1, eo=1):
    add(path, w, h, 'field.svg', FILL=fill, FO=fo, EDGE=edge, EO=eo, R=r)

GLYPHS['none'] = ''
M = 'PC_MainWindow/images/PC_MainWindow'
S = 'PC_Setting/images/PC_Setting'
RM = 'PC_Remote/images/PC_Remote'
P = 'PC_MainPlayer/images/PC_MainPlayer'
DR = 'PC_Drawing/images/PC_Drawing'
W = 'PC_Web/images/PC_Web'

lines += ['# OUTPUT WIDTH HEIGHT SOURCE [KEY=VALUE ...]: the images of the resource tree,',
          '# written by make_images.py. A blank in a name is written "%20".',
          '# State suffixes: _n normal, _h hover, _p pressed, _dis disabled (some',
          '# windows use no suffix, _hover and _push instead).']

comment('Main window title bar')
TITLE_STATES = {'n': ('#4d6382', '#ffffff', '0'), 'h': ('#6985ad', '#dfe6ef', '1'), 'p': ('#445873', '#c9d3e0', '1')}
for stem in ('mini', 'large', 'small', 'close', 'setting', 'remote', 'about'):
    h = 16 if stem in ('mini', 'large', 'small', 'close') else 18
    for s, (fg, bg, bgo) in TITLE_STATES.items():
        if stem == 'close' and s != 'n':
            fg, bg, bgo = '#ffffff', ('#d9534f' if s == 'h' else '#b83c38'), '1'
        add('%s/%s_%s.png' % (M, stem, s), 24, h, 'titlebtn_%s.svg' % stem, FG=fg, BG=bg, BGO=bgo,
            FILL='#ffffff' if s == 'n' else bg)
add(M + '/logo.png', 24, 24, 'logo.svg')
add(M + '/line.png', 1, 30, 'line.svg')
add(M + '/main_window_bg.png', 300, 400, 'main_window_bg.svg')

comment('Category tab bar')
add(M + '/tabbar_bg.png', 100, 59, 'tabbar_bg.svg')
for stem in ('all', 'photo', 'video', 'music', 'doc', 'web'):
    add('%s/%s_p.png' % (M, stem), 86, 59, 'tab_hover.svg')
    add('%s/%s_check_n.png' % (M, stem), 86, 59, 'tab_checked.svg')

comment('Draw and Project buttons; reply_on_* shows the projecting state')
def action(name, top, bottom, edge, fg, icon):
    add('%s/%s.png' % (M, name), 87, 28, 'actionbtn.svg', TOP=top, BOTTOM=bottom, EDGE=edge, GLYPH=fg,
        ICON='file:%s.frag' % icon)
for s, (t, b, e) in {'n': ('#3fa0e0', '#2a7fc0', '#2270aa'), 'h': ('#5bb2ec', '#3a90d0', '#2a80ba'),
                     'p': ('#2a7fc0', '#226aa3', '#1b5c8e'), 'dis': ('#b7c0cc', '#a1abb8', '#98a2af')}.items():
    action('edit_' + s, t, b, e, '#ffffff' if s != 'dis' else '#e8ecf1', 'pencil')
for s, (t, b, e) in {'n': ('#2cc0c9', '#1596a8', '#128594'), 'h': ('#45d0d8', '#20a8b8', '#1896a5'),
                     'p': ('#1596a8', '#0f7e8e', '#0c6f7d'), 'dis': ('#b7c0cc', '#a1abb8', '#98a2af')}.items():
    action('reply_' + s, t, b, e, '#ffffff' if s != 'dis' else '#e8ecf1', 'cast')
for s, (t, b, e) in {'n': ('#f08a4b', '#d9622a', '#c45522'), 'h': ('#f6a06a', '#e3753d', '#cf6430'),
                     'p': ('#d9622a', '#bb4f1e', '#a84518'), 'dis': ('#c9b4a8', '#b59e92', '#a89185')}.items():
    action('reply_on_' + s, t, b, e, '#ffffff' if s != 'dis' else '#f1e9e4', 'stop')

comment('Grid and list switches of the library and player pages')
icon_states(M, 'view_list', 'list', 24, 24, ('n', 'h', 'p'))
icon_states(M, 'view_grid', 'grid', 24, 24, ('n', 'h', 'p'))

comment('About dialog')
A = 'PC_About/images/PC_About'
add(A + '/bg.png', 450, 175, 'about_bg.svg')
add(A + '/close.png', 24, 18, 'about_close.svg', BG='#ffffff', BGO=0)
add(A + '/close_hover.png', 24, 18, 'about_close.svg', BG='#d9534f', BGO=1)
add(A + '/close_push.png', 24, 18, 'about_close.svg', BG='#b83c38', BGO=1)
add(A + '/logo.png', 48, 48, 'logo.svg')

comment('Built-in pictures of the image cache')
D = 'default_thumb/images/default_thumb'
T = 'PC_Thumb/images/PC_Thumb'
add(D + '/default_video.png', 160, 120, 'default_thumb.svg', GLYPH='file:video.frag')
add(D + '/default_photo.png', 160, 120, 'default_thumb.svg', GLYPH='file:photo.frag')
add(D + '/default_file.png', 160, 120, 'default_thumb.svg', GLYPH='file:doc.frag')
DOCS = [('word', 'WORD', '#2b5fb4', 'DOC'), ('ppt', 'PPT', '#d0552c', 'PPT'), ('xls', 'EXCEL', '#1f8a4c', 'XLS'),
        ('pdf', 'PDF', '#c9302c', 'PDF'), ('txt', None, '#6b7a8f', 'TXT')]
for name, _, colour, label in DOCS:
    add('%s/%s.png' % (T, name), 64, 64, 'doctype.svg', COLOR=colour, LABEL=label)
for name, colour, g in (('photo', '#3fa0e0', 'photo'), ('video', '#8a5cd0', 'video'), ('music', '#e0598b', 'music'),
                        ('doc', '#2cb08a', 'doc')):
    add('%s/%s_icon.png' % (T, name), 24, 24, 'category_icon.svg', COLOR=colour, GLYPH='file:%s.frag' % g, SCALE=0.75)
add(T + '/photo_thumb_bg.png', 170, 130, 'thumb_bg.svg', FILL='#f2f5f8', EXTRA='')
add(T + '/video_thumb_bg.png', 170, 130, 'thumb_bg.svg', FILL='#1d2430', EXTRA='')
add(T + '/music_thumb_bg.png', 170, 130, 'thumb_bg.svg', FILL='#f7eef2', EXTRA='')
add(T + '/default_music_cover.png', 200, 200, 'cover.svg', TOP='#e57aa1', BOTTOM='#a6466d', GLYPH='file:music.frag')
add(T + '/default_video_cover.png', 200, 200, 'cover.svg', TOP='#9a74da', BOTTOM='#5a3c94', GLYPH='file:video.frag')
add(T + '/default_photo_cover.png', 200, 200, 'cover.svg', TOP='#5bb2ec', BOTTOM='#2a6fa8', GLYPH='file:photo.frag')
add(T + '/player_bg.png', 400, 300, 'player_bg.svg')
add(T + '/transparent.png', 4, 4, 'transparent.svg')
add(T + '/video_icon_big.png', 64, 64, 'category_icon.svg', COLOR='#8a5cd0', GLYPH='file:video.frag', SCALE=0.75)
add(T + '/music_icon_big.png', 64, 64, 'category_icon.svg', COLOR='#e0598b', GLYPH='file:music.frag', SCALE=0.75)
add('PC_Index/images/PC_Index/duration_bg.png', 50, 18, 'duration_bg.svg')

comment('Document icons of imported files')
for _, upper, colour, label in DOCS:
    if upper:
        add('PC_Project/images/PC_Project/%s.PNG' % upper, 64, 64, 'doctype.svg', COLOR=colour, LABEL=label)

comment('Projector list rows')
add('app/UI_resources/app/device.png', 32, 32, 'iconbtn.svg', R=6, BG='#4d6382', BGO=1, EDGE='#4d6382', EDGEO=0,
    FG='#ffffff', GLYPH=glyph('projector'))

comment('Projector panel and its dialogs')
window_bg(S + '/panel.png', 418, 675, 40)
window_bg(S + '/participant_bg.png', 320, 420, 40)
window_bg(S + '/input_bg.png', 433, 165, 36)
window_bg(S + '/login_bg.png', 340, 216, 36)
for stem, src in (('large', 'titlebtn_large'), ('small', 'titlebtn_small')):
    for suffix, s in (('', 'n'), ('_hover', 'h'), ('_push', 'p')):
        fg, bg, bgo = TITLE_STATES[s]
        add('%s/%s%s.png' % (S, stem, suffix), 24, 16, src + '.svg', FG=fg, BG=bg, BGO=bgo,
            FILL='#ffffff' if s == 'n' else bg)
field(S + '/projector_selected.png', 380, 40, fill='#ffffff', edge='#7cc1f3')
field(S + '/projector_unselected.png', 380, 40, fill='#e7eaed', edge='#e7eaed', eo=0)
field(S + '/projector_unselected_p.png', 380, 40, fill='#f3f6f9', edge='#c9d3e0')
field(S + '/user_name_list_bg.png', 280, 36, fill='#f3f5f8', edge='#dde2e8')
field(S + '/divideline.png', 300, 2, fill='#d5dbe3', edge='#d5dbe3', r=0, eo=0)
SWITCH_TEXT = {'': ('', ''), 'cn_': ('开', '关'), 'jp_': ('入', '切')}
for prefix, (on_text, off_text) in SWITCH_TEXT.items():
    for suffix, on_track, off_track in (('', '#2cb0d6', '#b4bfcc'), ('_push', '#45c4e6', '#c5cfda')):
        add('%s/%sswitch_on%s.png' % (S, prefix, suffix), 60, 26, 'switch.svg', TRACK=on_track, EDGE='#1a8fb3',
            KX=46, LX=21, LABEL=on_text)
        add('%s/%sswitch_off%s.png' % (S, prefix, suffix), 60, 26, 'switch.svg', TRACK=off_track, EDGE='#98a2af',
            KX=14, LX=39, LABEL=off_text)
add(S + '/switch_on_dis.png', 60, 26, 'switch.svg', TRACK='#bfe2ee', EDGE='#a9cfdc', KX=46, LX=21, LABEL='')
add(S + '/switch_off_dis.png', 60, 26, 'switch.svg', TRACK='#dfe3e8', EDGE='#c9d0d8', KX=14, LX=39, LABEL='')
LINK = {'n': ('#ffffff', '#ffffff', '#ffffff', '#7cc0f2'), 'h': ('#eef6fd', '#eef6fd', '#cfe6f8', '#5aa9e6'),
        'p': ('#e1effb', '#e1effb', '#b5d9f3', '#3f8fd0'), 'dis': ('#ffffff', '#ffffff', '#e3e7ed', '#b4bfcc')}
pill_states(S, 'change user name', 180, 30, ('', 'push'), 'user', LINK)
pill_states(S, 'btn_clear', 80, 28, ('', 'hover', 'push', 'dis'))
pill_states(S, 'btn', 111, 32, ('', 'hover', 'push', 'dis'))
icon_states(S, 'view_one', 'one_screen', 60, 44, ('', 'hover', 'push'))
icon_states(S, 'view_four', 'four_screens', 60, 44, ('', 'hover', 'push'))
BOX_ON = {'n': ('#3fa0e0', '#2a7fc0', '#2270aa', '#ffffff'), 'h': ('#5bb2ec', '#3a90d0', '#2a80ba', '#ffffff'),
          'p': PILL['p'], 'dis': PILL['dis']}
BOX_OFF = {'n': ('#9aa8ba', '#7f8ea3', '#76859a', '#ffffff'), 'h': ('#aab6c6', '#8f9db0', '#8593a7', '#ffffff'),
           'p': PILL['p'], 'dis': PILL['dis']}
pill_states(S, 'view_display', 80, 50, ('', 'push'), 'none', BOX_ON)
pill_states(S, 'view_on_display', 80, 50, ('', 'push'), 'none', BOX_OFF)
for stem in ('edit_name', 'input_password', 'login_name'):
    normal, focus = (('', '_push') if stem != 'login_name' else ('_n', '_p'))
    field('%s/%s%s.png' % (S, stem, normal), 393, 35, fill='#f7f9fb', edge='#c5cdd8')
    field('%s/%s%s.png' % (S, stem, focus), 393, 35, fill='#ffffff', edge='#3fa0e0')

comment('Remote dialog')
window_bg(RM + '/bg.png', 418, 556, 36)
STANDBY = {'n': ('#e36b5a', '#c9483a', '#b63c2f', '#ffffff'), 'h': ('#ec8476', '#d65a4b', '#c24b3d', '#ffffff'),
           'p': ('#c9483a', '#ad3a2d', '#9a3226', '#ffffff'), 'dis': PILL['dis']}
for suffix, state in (('', 'n'), ('_hover', 'h'), ('_push', 'p')):
    top, bottom, edge, fg = STANDBY[state]
    add('%s/standby%s.png' % (RM, suffix), 370, 46, 'iconbtn.svg', R=6, BG=top, BGO=1, EDGE=edge, EDGEO=1, FG=fg,
        GLYPH=glyph('power'))
pill_states(RM, 'freeze', 180, 57, ('', 'hover', 'push'), 'freeze', r=6)
pill_states(RM, 'blank', 180, 57, ('', 'hover', 'push'), 'blank', r=6)
for stem, g in (('volume_low', 'volume_low'), ('volume_high', 'volume_high')):
    icon_states(RM, stem, g, 38, 38, ('', 'push'), r=19)
for stem, g in (('computer', 'computer'), ('wireless', 'wireless'), ('usb-a', 'usb'), ('usb-b', 'usb_b'),
                ('hdmi', 'hdmi'), ('video', 'video'), ('s-video', 's_video'), ('component', 'component')):
    for suffix, state in (('', 'n'), ('_hover', 'h'), ('_push', 'p')):
        bg = {'n': '#eef1f5', 'h': '#dfe9f5', 'p': '#c9ddf1'}[state]
        fg = {'n': BLUE[0], 'h': '#2a7fc0', 'p': '#1b5c8e'}[state]
        add('%s/%s%s.png' % (RM, stem, suffix), 86, 46, 'iconbtn.svg', R=6, BG=bg, BGO=1, EDGE='#c5cdd8', EDGEO=1,
            FG=fg, GLYPH=glyph(g))
add(RM + '/handle.png', 20, 20, 'knob.svg', KW=18, KH=18, R=9, FILL='#ffffff', EDGE='#3fa0e0')
add(RM + '/handle_push.png', 20, 20, 'knob.svg', KW=18, KH=18, R=9, FILL='#dff0fb', EDGE='#2a7fc0')
field(RM + '/progress.png', 291, 8, fill='#dfe3e8', edge='#c5cdd8', r=4)
field(RM + '/progress_left.png', 291, 8, fill='#3fa0e0', edge='#2a7fc0', r=4)

comment('Player page')
field(P + '/list_bg.png', 200, 300, fill='#f5f7fa', edge='#dfe3e8', r=0)
field(P + '/right_bg.png', 300, 300, fill='#ffffff', edge='#dfe3e8', r=0)
field(P + '/video_bottom.png', 400, 60, fill='#1d2430', edge='#1d2430', r=0)
icon_states(P, 'handdle', 'collapse', 16, 60, ('', 'h', 'p'))
for stem, g in (('zoomIn', 'zoom_in'), ('zoomOut', 'zoom_out'), ('prev', 'chevron_left'), ('next', 'chevron_right')):
    icon_states(P, stem, g, 36, 36, ('n', 'h', 'p', 'dis'))
for stem, g in (('video_play', 'play'), ('video_pause', 'pause'), ('video_prev', 'skip_prev'),
                ('video_next', 'skip_next')):
    icon_states(P, stem, g, 36, 36, ('n', 'h', 'p', 'dis'), dark=True)
for n in range(4):
    icon_states(P, 'volume_%d' % n, 'speaker' if n == 0 else 'volume_%d' % n, 28, 28, ('n', 'h', 'p'), dark=True)
icon_states(P, 'mute', 'mute', 28, 28, ('n', 'h', 'p'), dark=True)
field(P + '/video_progress_bg.png', 200, 6, fill='#4a5568', edge='#4a5568', r=3)
field(P + '/video_progress_bg_dis.png', 200, 6, fill='#39414e', edge='#39414e', r=3)
field(P + '/video_progress_left.png', 200, 6, fill='#3ad0ee', edge='#3ad0ee', r=3)
field(P + '/video_progress_left_dis.png', 200, 6, fill='#6b7a8f', edge='#6b7a8f', r=3)
for suffix, fill, edge in (('n', '#ffffff', '#3ad0ee'), ('p', '#dff7fd', '#1596a8'), ('dis', '#8a99ad', '#6b7a8f')):
    add('%s/progress_handle_%s.png' % (P, suffix), 16, 28, 'knob.svg', KW=14, KH=14, R=7, FILL=fill, EDGE=edge)

comment('Drawing window')
add(DR + '/base.png', 560, 60, 'window.svg', BODY='#4d6382', TOP='#4d6382', BOTTOM='#4d6382', TH=1, TR=554)
for piece in ('lefttop', 'top', 'righttop', 'left', 'right', 'leftbuttom', 'buttom', 'rightbuttom'):
    add('%s/bg_%s.png' % (DR, piece), 4, 4, 'solid.svg', FILL='#8f9cae')
# Stretched over the whole window: one plain colour, no outline to smear.
add(DR + '/bg_center.png', 40, 40, 'solid.svg', FILL='#dfe3e8')
for stem, g in (('undo', 'undo'), ('redo', 'redo'), ('move', 'move'), ('eraser', 'eraser'), ('pen', 'pen'),
                ('brush', 'brush'), ('shape', 'shape'), ('color', 'palette'), ('zoom', 'zoom_in'), ('save', 'save')):
    states = ('', 'hover', 'push', 'dis') if stem in ('undo', 'redo') else ('', 'hover', 'push')
    icon_states(DR, stem, g, 40, 40, states, dark=True)
for stem, g in (('panel_square', 'rect_tool'), ('panel_round', 'ellipse_tool'), ('panel_line', 'line_tool'),
                ('panel_curve', 'curve_tool')):
    icon_states(DR, stem, g, 67, 50, ('', 'push'), dark=True)
for stem, g in (('zoom_large', 'zoom_in'), ('zoom_small', 'zoom_out')):
    icon_states(DR, stem, g, 50, 50, ('', 'push'), dark=True)
    add('%s/%s_cursor.png' % (DR, stem), 32, 32, 'iconbtn.svg', R=0, BG='#ffffff', BGO=0, EDGE='#ffffff', EDGEO=0,
        FG='#1d2430', GLYPH=glyph(g))
for stem, g, size in (('thin', 'thin', 23), ('thick', 'thick', 23), ('opacity', 'opacity', 32),
                      ('translucent', 'translucent', 32)):
    add('%s/%s.png' % (DR, stem), size, size, 'iconbtn.svg', R=0, BG='#ffffff', BGO=0, EDGE='#ffffff', EDGEO=0,
        FG='#ffffff', GLYPH=glyph(g))
field(DR + '/panel_base.png', 180, 8, fill='#2f3d52', edge='#26324a', r=4)
field(DR + '/panel_progress.png', 180, 8, fill='#3ad0ee', edge='#1596a8', r=4)
add(DR + '/panel_handle.png', 16, 16, 'knob.svg', KW=14, KH=14, R=7, FILL='#ffffff', EDGE='#1596a8')

comment('Web page and its popups')
# The bar stretches its one middle column: the URL box runs from just left of
# the URL line (112 px in) to just right of the go button (180 px from the
# right end), whatever the page's width.
add(W + '/bar_bg.png', 601, 50, 'urlbar.svg', FILL='#eef1f5', EDGE='#d5dbe3', FX=106.5, FY=10.5, FW=320,
    FH=29, FEDGE='#c5cdd8')
# Drawn at the size of their buttons, the glyph filling more of the face.
for stem, g in (('prev', 'chevron_left'), ('next', 'chevron_right')):
    icon_states(W, stem, g, 19, 15, ('n', 'h', 'p', 'dis'), GS=0.7)
for stem, g in (('go', 'go'), ('refresh', 'refresh')):
    icon_states(W, stem, g, 21, 21, ('n', 'h', 'p'), GS=0.75)
for stem, g in (('home', 'home'), ('bookmark', 'star'), ('history', 'clock'), ('setting', 'gear')):
    icon_states(W, stem, g, 32, 32, ('n', 'h', 'p'))
icon_states(W, 'close', 'close', 24, 18, ('n', 'h', 'p'), dark=True)
icon_states(W, 'delete', 'trash', 24, 24, ('n', 'h', 'p'))
add(W + '/add_icon.png', 20, 20, 'iconbtn.svg', R=0, BG='#ffffff', BGO=0, EDGE='#ffffff', EDGEO=0, FG='#ffffff',
    GLYPH=glyph('plus'))
for stem, g in (('bookmark_icon', 'star'), ('history_icon', 'clock')):
    add('%s/%s.png' % (W, stem), 16, 16, 'iconbtn.svg', R=0, BG='#ffffff', BGO=0, EDGE='#ffffff', EDGEO=0,
        FG='#4d6382', GLYPH=glyph(g))
window_bg(W + '/dialog_bg.png', 400, 480, 44)
window_bg(W + '/setting_bg.png', 430, 200, 40)
pill_states(W, 'add_btn', 376, 36, ('n', 'h', 'p', 'dis'))
field(W + '/list_item_n.png', 380, 40, fill='#ffffff', edge='#e7eaed')
field(W + '/list_item_h.png', 380, 40, fill='#f1f7fd', edge='#c9def2')
pill_states(W, 'use_btn', 158, 32, ('n', 'h', 'p'))
pill_states(W, 'btn_bg', 111, 32, ('n', 'h', 'p'))
field(W + '/textbox_n.png', 300, 30, fill='#ffffff', edge='#c5cdd8')
field(W + '/textbox_focus.png', 300, 30, fill='#ffffff', edge='#3fa0e0')

for name, body in GLYPHS.items():
    with open(os.path.join(HERE, 'svg', 'g_%s.frag' % name), 'w') as out:
        out.write(body + '\n')
with open(os.path.join(HERE, 'images.txt'), 'w') as out:
    out.write('\n'.join(lines) + '\n')
