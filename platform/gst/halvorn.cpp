// The board's immersive-audio decoder: here a pass-through that keeps its output channel count
// and upmix switch for the properties file.
#include "platform/gst/gst_sb_priv.h"

#include <gst/base/gstbasetransform.h>

#include <array>
#include <cstddef>

struct Halvorn {
    // Must stay first: GObject treats a pointer to the instance as a pointer to its parent.
    GstBaseTransform parent;
    gint outputChannels;
    // A gboolean is a gint, so the table can serve this as an int property.
    gboolean noupmix;
    gboolean started;
};

struct HalvornClass {
    GstBaseTransformClass parent_class;
};

G_DEFINE_TYPE(Halvorn, halvorn, GST_TYPE_BASE_TRANSFORM)

namespace {

constexpr std::array<sbgst::Prop, 2> kProps{{
    sbgst::intProp("output-channels", "Output channels", "Channels the decoder renders", 2,
                   offsetof(Halvorn, outputChannels)),
    sbgst::intProp("noupmix", "No upmix", "Non-zero turns the upmixer off", 0, offsetof(Halvorn, noupmix)),
}};
// The name must equal the one start passes to writeProps, or later changes would go to a different
// file.
constexpr sbgst::PropTable kPropTable{"halvorn", offsetof(Halvorn, started), kProps.data(), kProps.size()};

gboolean start(GstBaseTransform* base)
{
    auto* self = reinterpret_cast<Halvorn*>(base);
    // Set before writing, so a property changed between these two steps still reaches the file.
    self->started = TRUE;
    sbgst::writeProps(GST_ELEMENT(self), "halvorn");
    return TRUE;
}

gboolean stop(GstBaseTransform* base)
{
    reinterpret_cast<Halvorn*>(base)->started = FALSE;
    return TRUE;
}

// Leaves the buffer untouched, so data comes out as it went in.
GstFlowReturn transformIp(GstBaseTransform*, GstBuffer*)
{
    return GST_FLOW_OK;
}

}  // namespace

static void halvorn_init(Halvorn* self)
{
    // Sets the defaults, 2 channels and 0 for noupmix, before anyone can set a property.
    sbgst::initProps(G_OBJECT(self), kPropTable);
    self->started = FALSE;
    // Passthrough makes the base class hand the same buffer on without asking for a writable one.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

static void halvorn_class_init(HalvornClass* klass)
{
    // There is no finalize here, as the table has no string to free.
    sbgst::installProps(G_OBJECT_CLASS(klass), kPropTable);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Immersive-audio decoder", "Codec/Decoder/Audio",
                                          "Pass-through with the decoder's output-channel and upmix settings",
                                          "soundbar");
    sbgst::addAnyCapsPads(element);

    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->transform_ip = transformIp;
}
