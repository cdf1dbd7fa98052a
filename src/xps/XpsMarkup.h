#pragma once

// Helpers that turn XPS attribute texts and small element structures into graphics-core
// values: part names, static resource references, path geometry (abbreviated and element
// forms, elliptical arcs), matrices, rectangles, line caps and colours.

#include "core/gfx_geometry.h"

#include <cstddef>

struct gfx_path_t;
struct gfx_colorspace_t;
struct xml_node_t;
struct xps_resource_t;
struct xps_document_t;

// Part names (zero-terminated bytes; resolution works in buffers of `size` bytes).
int part_name_compare(const char *a, const char *b);
char *part_name_normalize(char *name);
char *part_name_resolve(char *out, const char *base, const char *ref, size_t size);

// Static resources.
xml_node_t *resource_find_static(xps_resource_t *chain, const char *text, char *base_out);
void resource_resolve_attr(xps_resource_t *chain, const char **value, xml_node_t **element_out,
                           char *base_out);
void resource_chain_free(xps_resource_t *entry);

// Paths.
gfx_point_t path_current_point(const gfx_path_t *path);
void path_arc_to(gfx_path_t *path, float rx, float ry, float rotation, int large_arc, int sweep,
                 float x, float y);
gfx_path_t *geometry_parse_mini_language(const char *text, int *fill_rule);
gfx_path_t *geometry_read(xps_resource_t *chain, xml_node_t *element, int stroking, int *fill_rule);
void figure_read(gfx_path_t *path, xml_node_t *element, int stroking);
void figure_add_arc_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                            int *unstroked_out);
void figure_add_bezier_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                               int *unstroked_out);
void figure_add_line_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                             int *unstroked_out);
void figure_add_quadratic_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                                  int *unstroked_out);

// Values.
int line_cap_from_name(const char *text);
void matrix_from_text(const char *text, gfx_matrix_t *matrix);
void matrix_from_element(xml_node_t *element, gfx_matrix_t *matrix);
void rect_from_text(const char *text, gfx_rect_t *rect);
// values[0] is the alpha, values[1..] the components; callers pass 32 floats.
void color_from_text(const char *text, gfx_colorspace_t **colorspace, float *values);
void context_set_color(xps_document_t *doc, gfx_colorspace_t *colorspace, const float *values);

// Reads "x,y" as two numbers; false (and the point unchanged) when the text is not that.
bool point_from_text(const char *text, float *x, float *y);
