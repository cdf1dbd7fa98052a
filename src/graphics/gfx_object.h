#pragma once

#include <cstddef>
#include <utility>

// Counted records of the graphics core (fonts, pixmaps, shadings) start with a signed
// 32-bit reference count named `refs`, 1 at creation. One keep serves them all; each kind
// has its own drop. Colour spaces have their own keep because of their static instances.
template<typename T> T *gfx_object_keep(T *object)
{
    if (object)
        ++object->refs;
    return object;
}

// Holds one reference to a counted record and drops it when it goes: copying keeps one
// more reference, moving hands the reference on. Each record header names its handle
// (gfx_pixmap_handle, ...).
template<typename T, void (*Drop)(T *), T *(*Keep)(T *) = gfx_object_keep<T>> class gfx_handle
{
public:
    gfx_handle() = default;
    gfx_handle(std::nullptr_t) { }
    // Takes over the reference the caller holds (a record just created, or one kept).
    explicit gfx_handle(T *object)
        : m_object(object)
    {
    }
    gfx_handle(const gfx_handle &other)
        : m_object(Keep(other.m_object))
    {
    }
    gfx_handle(gfx_handle &&other) noexcept
        : m_object(other.release())
    {
    }
    gfx_handle &operator=(gfx_handle other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~gfx_handle() { reset(); }

    // A handle with a reference of its own to a record that the caller only borrows.
    static gfx_handle keep(T *object) { return gfx_handle(Keep(object)); }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives the reference up to the caller.
    T *release()
    {
        T *o = m_object;
        m_object = nullptr;
        return o;
    }
    // Drops the reference held and takes over the caller's reference to object.
    void reset(T *object = nullptr)
    {
        T *old = m_object;
        m_object = object;
        if (old)
            Drop(old);
    }

private:
    T *m_object = nullptr;
};
