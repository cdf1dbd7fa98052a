#pragma once

#include <QtGlobal>

#include <memory>

class PdfParser;
struct pdf_file_security_t;
struct pdf_named_dests_t;

// A loader that builds the content of one page of its open file into a page slot of the
// document. The PDF and XPS loaders implement it; the page-reading threads and the
// document's walks over pages that were never built (find, search, print, export, saving)
// call it.
class PageLoader
{
public:
    virtual ~PageLoader() = default;

    // Builds source page `pageNumber` (0-based) into `slot`. Does nothing when the page is
    // not in the file, the slot is not in the document, or the slot is already built.
    // With `notify` the loader reports the built slot through its updatePage signal; without
    // it the caller marks the page loaded itself.
    virtual void loadPage(int slot, int pageNumber, bool notify) = 0;
    // Builds only the annotations and form fields of a page (for saving, which registers
    // every page's fields before it writes the first page). The default builds the page.
    virtual void loadPageAnnotations(int slot, int pageNumber)
    {
        loadPage(slot, pageNumber, false);
    }
    // Whether the page may hold form fields; false only when its annotations are known to
    // have none, so that a save need not read them before it writes the first page.
    virtual bool pageMayHoldFields(int pageNumber)
    {
        (void)pageNumber;
        return true;
    }
    // The protection of the open file when it is encrypted and opened, for a save that
    // keeps it; false otherwise (and for loaders of unencrypted formats).
    virtual bool fileSecurity(pdf_file_security_t &security) const
    {
        (void)security;
        return false;
    }
    // The open file's named destinations, each with its 0-based page in the file, read anew
    // for a save that writes them again (the caller's to change); null when the file has
    // none (and for other formats).
    virtual std::shared_ptr<pdf_named_dests_t> namedDestinationTable() { return nullptr; }
    // The serial of the open file's parser, by which objects kept from it are known (0 for
    // none, and for other formats).
    virtual quint64 fileSerial() const { return 0; }
    // The parser of the open PDF file, through which a save copies the pages the user did
    // not change as the file has them; null for other formats.
    virtual PdfParser *pageParser() const { return nullptr; }
};
