<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message><source>File</source><translation>Datei</translation></message>
    <message><source>Edit</source><translation>Bearbeiten</translation></message>
    <message><source>Insert</source><translation>Einfügen</translation></message>
    <message><source>Comments</source><translation>Kommentare</translation></message>
    <message><source>View</source><translation>Ansicht</translation></message>
    <message><source>Document</source><translation>Dokument</translation></message>
    <message><source>Tools</source><translation>Werkzeuge</translation></message>
    <message><source>Help</source><translation>Hilfe</translation></message>
    <message><source>Open</source><translation>Öffnen</translation></message>
    <message><source>Close</source><translation>Schließen</translation></message>
    <message><source>Exit</source><translation>Beenden</translation></message>
    <message><source>Find</source><translation>Suchen</translation></message>
    <message><source>Ctrl+F</source><translation>Ctrl+G</translation></message>
    <message><source>Zoom In</source><translation>Vergrößern</translation></message>
    <message><source>Zoom Out</source><translation>Verkleinern</translation></message>
    <message><source>Recent Files</source><translation>Zuletzt geöffnet</translation></message>
    <message><source>Pages</source><translation>Seiten</translation></message>
    <message><source>Bookmarks</source><translation>Lesezeichen</translation></message>
    <message><source>Attachment</source><translation>Anhänge</translation></message>
    <message><source>Search</source><translation>Suche</translation></message>
    <message><source>There was an error opening the document !</source><translation>Das Dokument konnte nicht geöffnet werden!</translation></message>
</context>
</TS>
