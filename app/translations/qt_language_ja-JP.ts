<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>MainWindowView</name>
    <message>
        <source>Projector Velto</source>
        <translation>Projector Velto</translation>
    </message>
</context>
<context>
    <name>AboutClass</name>
    <message>
        <source>Dialog</source>
        <translation>ダイアログ</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
</context>
</TS>
