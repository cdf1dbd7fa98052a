#pragma once

// Counted records of the graphics core (fonts, pixmaps, shadings) start with a signed
// 32-bit reference count named `refs`, 1 at creation. One keep serves them all; each kind
// has its own drop. Colour spaces have their own keep because of their static instances.
template<typename T> T *gfx_object_keep(T *object)
{
    if (object)
        ++object->refs;
    return object;
}
