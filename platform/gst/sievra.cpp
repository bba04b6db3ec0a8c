// The board's stream parser: here a pass-through that posts the stream messages of the test
// script when data first flows, and reports the IEC 61937 data type it finds in the stream
// ("data_parse" type 256 for the codec it was built for, type 1 when the stream carries another).
#include "platform/gst/gst_sb_priv.h"

#include <gst/base/gstbasetransform.h>

#include <array>
#include <cstddef>

struct Sievra {
    GstBaseTransform parent;
    gint codecType;
    gboolean started;
    gboolean scripted;
    // Owned by the element: created in sievra_init, reset in place by start and deleted in
    // finalize.
    sbgst::IecFinder* finder;
    gint64 lastType;  // -1 until a burst is seen
};

struct SievraClass {
    GstBaseTransformClass parent_class;
};

G_DEFINE_TYPE(Sievra, sievra, GST_TYPE_BASE_TRANSFORM)

namespace {

constexpr std::array<sbgst::Prop, 1> kProps{{
    sbgst::intProp("codec-type", "Codec type", "Codec the pipeline was built for (2 AC-3, 3 DTS, 4 E-AC-3, 5 MAT)", 0,
                   offsetof(Sievra, codecType)),
}};
constexpr sbgst::PropTable kPropTable{"sievra", offsetof(Sievra, started), kProps.data(), kProps.size()};

// Frees the finder first and chains up last, because the parent's finalize ends the life of the
// instance that holds the pointer.
void finalize(GObject* object)
{
    delete reinterpret_cast<Sievra*>(object)->finder;
    G_OBJECT_CLASS(sievra_parent_class)->finalize(object);
}

// Makes each run independent of the one before: a fresh finder drops any half-read burst, and the
// cleared fields let the script run again and an unchanged data type be reported again.
gboolean start(GstBaseTransform* base)
{
    auto* self = reinterpret_cast<Sievra*>(base);
    *self->finder = sbgst::IecFinder();
    self->lastType = -1;
    self->scripted = FALSE;
    self->started = TRUE;
    sbgst::writeProps(GST_ELEMENT(self), "sievra");
    return TRUE;
}

gboolean stop(GstBaseTransform* base)
{
    reinterpret_cast<Sievra*>(base)->started = FALSE;
    return TRUE;
}

GstFlowReturn transformIp(GstBaseTransform* base, GstBuffer* buffer)
{
    auto* self = reinterpret_cast<Sievra*>(base);
    if (!self->scripted) {
        // Set before the call, so the script runs at most once per start, on the first buffer.
        self->scripted = TRUE;
        sbgst::runScript(GST_ELEMENT(self));
    }
    GstMapInfo map;
    // A buffer that cannot be mapped goes downstream unscanned; an error return here would stop
    // the stream.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return GST_FLOW_OK;
    }
    const auto type = self->finder->scan(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    // Posts only on a change: types 1, 1, 21, 1 in successive scans post at the first, third and
    // fourth. A scan without a result leaves lastType alone, so a gap does not cause a repeat.
    if (type && static_cast<gint64>(*type) != self->lastType) {
        self->lastType = *type;
        const bool same = sbgst::codecFamily(*type) == self->codecType;
        sbgst::postDataParse(GST_ELEMENT(self), same ? 256 : 1, *type);
    }
    return GST_FLOW_OK;
}

}  // namespace

static void sievra_init(Sievra* self)
{
    sbgst::initProps(G_OBJECT(self), kPropTable);
    self->started = FALSE;
    self->scripted = FALSE;
    // GObject allocates the instance as zeroed memory and runs no C++ constructors, so the finder
    // is built explicitly here.
    self->finder = new sbgst::IecFinder();
    self->lastType = -1;
    // In passthrough the base class still calls transform_ip by default, but the buffer may be
    // shared, so transformIp maps it only for reading.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

static void sievra_class_init(SievraClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = finalize;
    sbgst::installProps(object, kPropTable);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Stream parser", "Filter/Audio",
                                          "Posts the stream messages of a test script or of the IEC 61937 bursts it "
                                          "finds",
                                          "soundbar");
    sbgst::addAnyCapsPads(element);

    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->transform_ip = transformIp;
    base->passthrough_on_same_caps = TRUE;
}
