/*
 * Backs a CFrame with an in-memory image surface instead of a window. Each size, invalid rect and
 * surface update it receives is recorded so tests can inspect them. The factory refuses to open
 * when the shared options say so or when no surface can be made. Painting goes back to the frame
 * callback until close clears it.
 */
#include "HeadlessPlatformFrame.h"

namespace VSTGUI {

HeadlessPlatformFrame::Options& HeadlessPlatformFrame::options()
{
    // One Options object is shared by every frame; refuseResize is read on each setSize, so
    // changing it also affects frames that are already open.
    static Options o;
    return o;
}

HeadlessPlatformFrame* HeadlessPlatformFrame::of(CFrame* frame)
{
    return frame ? dynamic_cast<HeadlessPlatformFrame*>(frame->getPlatformFrame()) : nullptr;
}

SharedPointer<IPlatformFrame> HeadlessPlatformFrame::create(IPlatformFrameCallback& frame,
                                                            const CRect& deviceSize, void* parent,
                                                            IPlatformFrameConfig*)
{
    if (options().refuseOpen) return nullptr;
    auto created = makeOwned<HeadlessPlatformFrame>(frame, deviceSize, parent);
    // A surface that could not be created leaves nothing to paint into, so no frame is returned.
    if (!created->getSurface()) return nullptr;
    return SharedPointer<IPlatformFrame>(created.get());
}

HeadlessPlatformFrame::HeadlessPlatformFrame(IPlatformFrameCallback& f, const CRect& deviceSize, void* p)
    : frame(&f), parent(p)
{
    surface = CImageSurface::create(static_cast<int32_t>(deviceSize.getWidth()),
                                    static_cast<int32_t>(deviceSize.getHeight()));
    // The opening size becomes the first entry of sizeRequests.
    sizes.push_back(deviceSize);
}

HeadlessPlatformFrame::~HeadlessPlatformFrame() = default;

void HeadlessPlatformFrame::close()
{
    closed = true;
    frame = nullptr;
}

void HeadlessPlatformFrame::invalidRect(const CRect& deviceRect) { invalids.push_back(deviceRect); }

bool HeadlessPlatformFrame::setSize(const CRect& deviceSize)
{
    if (options().refuseResize || closed) return false;
    auto next = CImageSurface::create(static_cast<int32_t>(deviceSize.getWidth()),
                                      static_cast<int32_t>(deviceSize.getHeight()));
    // On failure the old surface stays in place and the size is not recorded.
    if (!next) return false;
    surface = next;
    sizes.push_back(deviceSize);
    return true;
}

void HeadlessPlatformFrame::surfaceUpdated(const CRect& deviceRect) { updates.push_back(deviceRect); }

void HeadlessPlatformFrame::paint()
{
    if (!frame) return;
    // Keeps this frame alive while the callback paints, in case painting releases the frame's last
    // other reference.
    SharedPointer<HeadlessPlatformFrame> hold(this);
    frame->platformPaint();
}

bool HeadlessPlatformFrame::writePNG(const std::string& path)
{
    paint();
    // Painting first makes pending dirty areas appear in the written file.
    return surface && surface->writePNG(path);
}

void HeadlessPlatformFrame::clearRecords()
{
    sizes.clear();
    invalids.clear();
    updates.clear();
}

SharedPointer<IPlatformFrame> createHeadlessPlatformFrame(IPlatformFrameCallback& frame,
                                                          const CRect& deviceSize, void* parent,
                                                          IPlatformFrameConfig* config)
{
    return HeadlessPlatformFrame::create(frame, deviceSize, parent, config);
}

} // namespace VSTGUI
