#pragma once

#include "core/String.h"
#include "ogl/OGLExport.h"
#include "ogl/Object.h"

namespace VLK {
namespace OGL {

// A GLSL program. Constructing it makes no GL object and needs no context: the
// program name is made in the current context by the first load or link, and
// deleted in a context of that share group. Move-only, like every GL owner;
// the name itself is held (moved and deleted) by the Object base.
class VLK_OGL_API Program : private Object {
public:
    Program();
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;

    // Compile `count` sources into one shader of the kind and attach it; null
    // `lengths` means NUL-terminated sources. A compile failure is recorded and
    // reported by link().
    void loadVertexShader(int count, const char* const* sources, const int* lengths);
    void loadFragmentShader(int count, const char* const* sources, const int* lengths);

    // Links the attached shaders. With `throwOnError` a compile or link failure
    // throws InternalException with the message infoLog(); otherwise it returns
    // quietly and isLinked() stays false.
    void link(bool throwOnError);
    bool isLinked() const { return bLinked_; }
    // Failures so far: "Vertex shader compile failed:\n<GL log>" and
    // "Fragment shader compile failed:\n<GL log>" for each failed shader, or
    // "Program link failed:\n<GL log>", each ending in a newline.
    const String& infoLog() const { return sInfoLog_; }

    void enable() const;
    static void disable();

    using Object::objectID;
    // The share-group checks of every GL object (see Object).
    using Object::isUsableInCurrentContext;
    using Object::requireUsableInCurrentContext;

private:
    void loadShader(GLenum kind, const char* label, int count, const char* const* sources, const int* lengths);
    void ensureProgram();

    bool bLinked_ = false;
    bool bCompileFailed_ = false;
    String sInfoLog_;
};

} // namespace OGL
} // namespace VLK
