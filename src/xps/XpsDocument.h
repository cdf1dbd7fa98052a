#pragma once

// The records of an open XPS package: the document record with its FixedDocuments, pages,
// font cache and current colour, and the keyed resources of resource dictionaries.

#include "core/gfx_geometry.h"

struct xml_node_t;
struct gfx_font_t;
struct gfx_colorspace_t;

// One page of the document, in a singly linked list.
struct xps_page_entry_t
{
    char *name; // resolved part name of the FixedPage
    int width; // from the PageContent, replaced by the FixedPage's own size when loaded
    int height;
    xml_node_t *tree; // the parsed FixedPage while the page is loaded
    xps_page_entry_t *next;
};

// A part name in a singly linked list.
struct xps_name_entry_t
{
    char *name;
    xps_name_entry_t *next;
};

// One font of the glyph runs, kept by part name.
struct xps_font_cache_t
{
    char *name;
    gfx_font_t *font; // one reference held by the cache
    xps_font_cache_t *next;
};

struct xps_document_t
{
    char *start_part;
    xps_name_entry_t *first_fixdoc;
    xps_name_entry_t *last_fixdoc;
    xps_page_entry_t *first_page;
    xps_page_entry_t *last_page;
    int page_count;
    char *base_uri; // scan base while a part is scanned
    char *part_uri;
    xps_font_cache_t *font_table;
    float opacity[64];
    int opacity_top;
    gfx_colorspace_t *colorspace; // current colour (a static device space)
    float color[8];
    float alpha;
};

// One keyed resource of a dictionary. A dictionary is a chain through next; dictionaries
// are chained to the enclosing one through parent (set on the first entry).
struct xps_resource_t
{
    const char *name; // the x:Key value (points into the tree)
    char *base_uri; // the dictionary's base directory, on the first entry only
    xml_node_t *base_xml; // the tree of a dictionary read from its own part, first entry only
    xml_node_t *data; // the resource element
    xps_resource_t *next;
    xps_resource_t *parent;
};

// A new zeroed document record.
xps_document_t *xps_document_create();
// Releases the fonts of the cache, the FixedDocument and page lists (with loaded trees),
// the start part and the record.
void xps_document_free(xps_document_t *doc);
void xps_free_document_list(xps_document_t *doc);
void xps_free_page_list(xps_document_t *doc);
