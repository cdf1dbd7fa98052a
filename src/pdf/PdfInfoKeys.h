#pragma once

// The document-information keys in the order in which the loader and the document
// records read them; an empty text ends the list.
inline constexpr const char *pdfInfoKeys[] = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", ""};
