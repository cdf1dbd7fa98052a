// Arbitrary bytes through the XPS markup readers: the XML reader (and the geometry of the
// first element it finds), and the same text as abbreviated geometry, colour, matrix,
// rectangle, part name and static resource reference.
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_path.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"
#include "xps/XpsMarkup.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const char *text = bytes.constData(); // zero-terminated by QByteArray

    if (xml_node_t *root = xml_parse_buffer(text, int(bytes.size()))) {
        xps_resource_t entry {
            xml_node_attr(root, "x:Key"), nullptr, nullptr, root, nullptr, nullptr};
        int rule = 0;
        for (int stroking = 0; stroking < 2; ++stroking)
            gfx_path_free(geometry_read(&entry, root, stroking, &rule));
        for (const xml_attr_t *a = root->attrs; a; a = a->next)
            resource_find_static(&entry, a->value, nullptr);
        xml_node_free(root);
    }

    int rule = 0;
    gfx_path_free(geometry_parse_mini_language(text, &rule));
    gfx_colorspace_t *cs = nullptr;
    float values[32];
    color_from_text(text, &cs, values);
    xps_document_t *doc = xps_document_create();
    context_set_color(doc, cs, values);
    xps_document_free(doc);
    gfx_matrix_t m;
    matrix_from_text(text, &m);
    gfx_rect_t r;
    rect_from_text(text, &r);
    char name[1024];
    part_name_resolve(name, "/Documents/1", text, sizeof name);
    part_name_compare(name, text);
    line_cap_from_name(text);
    return 0;
}
