/*
 * Checks who owns a GL name and in which context it is deleted, using textures and a buffer. The
 * tests destroy wrappers while their own context, a sharing one or an unrelated one is current, or
 * after their context is gone. They then look at glIsTexture, the current context and
 * Library::objectCounts(). Moves must pass the name on without changing the count.
 */
#include "ogl/Buffer.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Texture2D.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace VLK {
namespace OGL {
namespace {

using VLKTest::makeContext;

class ObjectTest : public VLKTest::GLFixture { };

// Leaves the owner's context current, so the order of calls decides which context the rest of a
// test runs in.
bool isTextureIn(const Context& owner, GLuint name)
{
    owner.makeCurrent();
    return glIsTexture(name) == GL_TRUE;
}

TEST_F(ObjectTest, DeletingFromAnUnrelatedContextSparesThatContextsObjectOfTheSameName)
{
    VLKTest::ContextPtr stranger = makeContext();
    auto mine = VLKTest::makeTagged<Texture2D>(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    stranger->makeCurrent();
    Texture2D theirs(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    // Fresh groups hand out the same first names, which is what makes the mistake possible.
    ASSERT_EQ(mine->objectID(), theirs.objectID());
    const GLuint name = mine->objectID();

    // The stranger is current and owns a texture of the same name, so a plain glDeleteTextures
    // here would delete theirs. The deletion has to happen in the fixture's context, with the
    // stranger made current again afterwards.
    mine.reset();
    EXPECT_EQ(Context::currentContext(), stranger->nativeHandle()) << "the caller's context is current again";
    EXPECT_TRUE(isTextureIn(*stranger, name)) << "the unrelated context's texture survived";
    EXPECT_FALSE(isTextureIn(context(), name)) << "the texture was deleted in its own group";
}

TEST_F(ObjectTest, DeletingFromASharingContextNeedsNoSwitch)
{
    VLKTest::ContextPtr child = makeContext(&context());
    auto texture = VLKTest::makeTagged<Texture2D>(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    const GLuint name = texture->objectID();
    child->makeCurrent();
    texture.reset();
    EXPECT_EQ(Context::currentContext(), child->nativeHandle());
    EXPECT_FALSE(isTextureIn(context(), name));
}

TEST_F(ObjectTest, AnObjectOutlivingItsGroupIsOnlyForgotten)
{
    const ObjectCounts before = Library::objectCounts();
    VLKTest::ContextPtr other = makeContext();
    other->makeCurrent();
    auto texture = VLKTest::makeTagged<Texture2D>(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    auto buffer = VLKTest::makeTagged<Buffer>(64, Buffer::TYPE_PIXEL_UNPACK, Buffer::USAGE_STREAM_DRAW, nullptr);
    // The group dies first, leaving both wrappers with names that mean nothing any more. The
    // resets below run with the fixture's context current, where the same numbers could belong to
    // other objects.
    other.reset();
    context().makeCurrent();
    texture.reset();
    buffer.reset();
    EXPECT_EQ(Library::objectCounts(), before);
    EXPECT_EQ(Context::currentContext(), context().nativeHandle());
}

TEST_F(ObjectTest, MovingHandsTheNameOver)
{
    const std::size_t before = Library::objectCounts().textures;
    Texture2D first(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    const GLuint name = first.objectID();
    Texture2D second(std::move(first));
    EXPECT_EQ(first.objectID(), 0u);
    EXPECT_EQ(second.objectID(), name);
    // Two wrappers exist but one GL texture: first holds 0 after the move, so its destructor has
    // nothing to delete.
    EXPECT_EQ(Library::objectCounts().textures, before + 1);
    Texture2D third(Texture::INTERNAL_FORMAT_RGBA8, 4, 4, false, nullptr);
    const GLuint thirdName = third.objectID();
    // The count is before + 2 here. Assignment deletes the 4x4 texture that third held and takes
    // over second's name, which brings it back to before + 1.
    third = std::move(second);
    EXPECT_EQ(third.objectID(), name);
    EXPECT_EQ(glIsTexture(thirdName), GL_FALSE) << "the overwritten name was deleted";
    EXPECT_EQ(Library::objectCounts().textures, before + 1);
}

TEST_F(ObjectTest, BoundIdFollowsTheTarget)
{
    Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    EXPECT_FALSE(texture.isBound());
    glBindTexture(GL_TEXTURE_2D, texture.objectID());
    EXPECT_TRUE(texture.isBound());
    EXPECT_EQ(texture.getBoundID(), texture.objectID());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texture.target(), static_cast<GLenum>(GL_TEXTURE_2D));
}

} // namespace
} // namespace OGL
} // namespace VLK
