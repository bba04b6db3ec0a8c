/*
 * Runs one GStreamer pipeline in a forked child process, from start to exit. vGstMain prepares
 * signals and the shared record, has the pipeline built and brought to PLAYING, then sleeps until
 * a signal asks for an upmix change or a stop. Meanwhile a second thread runs the GLib main loop,
 * where bus messages become shared words and messages to the main process. When the stream changes
 * in a way the running pipeline cannot follow, the handlers store the new facts first and then
 * signal their own process to stop. The process-wide gChild ties the two threads and the signal
 * handlers together.
 */
#include "sileth/sileth_child.h"

#include "platform/gst/gst_tsan_hooks.h"
#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"
#include "sileth/sileth_log.h"
#include "sileth/sileth_pipe.h"
#include "sileth/sileth_queue.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

// A state wait asks up to this many times, each query waiting up to a second for a change still
// under way: a loaded board can take seconds to bring a pipeline up.
constexpr int kStateTries = 20002;
// Upper bound of one state query; it returns earlier once no change is pending.
constexpr GstClockTime kStateQuery = GST_SECOND;
constexpr useconds_t kStatePauseUs = 50;
// Starting value of lastReported. As long as the shared codec word differs from it, the first
// codec report is sent on.
constexpr int32_t kNoCodecReported = 254;
// The Atmos stream type whose arrival or departure restarts the pipeline in onAtmosInfo.
constexpr int32_t kMatPcmType = 3;

// Values of the "msg-type" field in the data_parse bus messages. They arrive from outside this
// process, so they cannot be renumbered here alone.
enum ParseMsg : guint {
    PARSE_MSG_CODEC_CHANGED = 1,
    PARSE_MSG_FULL_ZERO_DATA = 32,
    PARSE_MSG_ENERGY = 34,
    PARSE_MSG_DTS_ALL_ZERO_DATA = 64,
    PARSE_MSG_CHANNELS_CHANGE = 100,
    PARSE_MSG_SAMPLERATE_CHANGE = 101,
    PARSE_MSG_BITDEPTH_CHANGE = 102,
    PARSE_MSG_CODEC_REPORT = 256,
};

// stop and xupmix are atomic because signal handlers set them. rate, channels and shm are filled
// in before the loop thread exists and only read afterwards. lastReported belongs to the bus
// callback on the loop thread, while flowMute and pipeline are changed by the main thread alone.
struct ChildState {
    std::atomic<bool> stop{false};
    std::atomic<bool> xupmix{false};
    sileth_shm_t* shm = nullptr;
    int32_t rate = 0;
    int32_t channels = 0;
    uint8_t flowMute = 0;
    int32_t lastReported = kNoCodecReported;
    GstElement* pipeline = nullptr;
    GMainLoop* loop = nullptr;
    guint watch = 0;
    std::thread loopThread;
};

ChildState gChild;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the message by value and fills in its type, so callers set only the command and the fields
// that go with it.
void sendMsg(sileth_msg_t msg)
{
    msg.type = MSG_TO_MAIN;
    i4MsgSend(msg);
}

// Runs on the main thread inside sigsuspend, the only place where SIGUSR1 is unblocked. The up
// word drops to 0 as soon as the stop is taken, before the pipeline is torn down.
void onStopSignal(int)
{
    gChild.stop.store(true);
    gChild.shm->set(SHM_CHILD_UP, 0);
}

// The decoder's upmix switch is set from the main thread, not inside the handler.
void sig_gst_atmos_process(int)
{
    gChild.xupmix.store(true);
}

// Ends this child through its own stop path: the daemon forks the next one with the facts left
// in the shared record.
void stopSelf()
{
    // The signal is blocked in every thread, so it stays pending until the main thread reaches
    // sigsuspend. A stop asked for while the pipeline is still starting is therefore kept, and
    // several requests before that point merge into one.
    kill(getpid(), SIGUSR1);
}

const char* codecName(int32_t codec)
{
    switch (codec) {
    case GST_AC3:
        return "ac3";
    case GST_EAC3:
        return "eac3";
    case GST_DTS:
        return "dts";
    case GST_TRUEHD:
        return "truehd";
    default:
        return nullptr;
    }
}

// Fields missing from the structure stay 0, and message type 0 matches no case. Cases that
// describe a changed stream store the facts before calling stopSelf, so they are in place when the
// process ends.
void onDataParse(const GstStructure* s)
{
    sileth_shm_t& shm = *gChild.shm;
    guint type = 0;
    guint value = 0;
    gst_structure_get_uint(s, "msg-type", &type);
    gst_structure_get_uint(s, "msg-value", &value);
    eGstCodec codec = GST_PCM;
    switch (type) {
    case PARSE_MSG_CODEC_CHANGED:
        if (silethCodecOfParserValue(value, &codec)) {
            shm.set(SHM_CODEC, codec);
            shm.set(SHM_CODEC_CHANGED, 1);
        }
        // vGstMain does not clear these two words at start, so without this reset the next child
        // would inherit the Atmos state of the previous stream. It happens even when the parser
        // value maps to no codec.
        shm.set(SHM_MAT_PCM, 0);
        shm.set(SHM_ATMOS_TYPE, SHM_ATMOS_NONE);
        APP_INFO("<bus_msg> PARSE_MSG_CODEC_CHANGED, codec type(Pc):%x %d \n", value, value);
        stopSelf();
        break;
    case PARSE_MSG_FULL_ZERO_DATA:
        APP_INFO("<PARSE_MSG_FULL_ZERO_DATA>:uMsgValue=%d\n", value);
        // Only the value 1 is passed on, as an energy message with a fixed level; other values are
        // just logged.
        if (value == 1) {
            sileth_msg_t msg;
            msg.cmd = GST_ENERGY_INFO;
            msg.energy = 5;
            sendMsg(msg);
        }
        break;
    case PARSE_MSG_ENERGY: {
        sileth_msg_t msg;
        msg.cmd = GST_ENERGY_INFO;
        msg.energy = static_cast<int32_t>(value);
        sendMsg(msg);
        break;
    }
    case PARSE_MSG_DTS_ALL_ZERO_DATA:
        APP_INFO("<bus_msg> PARSE_MSG_DTS_ALL_ZERO_DATA ");
        stopSelf();
        break;
    case PARSE_MSG_CHANNELS_CHANGE:
        // The new number is stored before its changed flag, so that whoever acts on the flag finds
        // the number already there. The rate and bit depth cases keep the same order.
        shm.set(SHM_CHANNELS, static_cast<int32_t>(value));
        shm.set(SHM_CHANNELS_CHANGED, 1);
        APP_INFO("<bus_msg> PARSE_MSG_CHANNELS_CHANGE, channel num:%d \n", value);
        stopSelf();
        break;
    case PARSE_MSG_SAMPLERATE_CHANGE:
        shm.set(SHM_RATE, static_cast<int32_t>(value));
        shm.set(SHM_RATE_CHANGED, 1);
        APP_INFO("<bus_msg> PARSE_MSG_SAMPLERATE_CHANGE, sample rate:%d \n", value);
        stopSelf();
        break;
    case PARSE_MSG_BITDEPTH_CHANGE:
        shm.set(SHM_BITDEPTH, static_cast<int32_t>(value));
        shm.set(SHM_BITDEPTH_CHANGED, 1);
        APP_INFO("<bus_msg> PARSE_MSG_BITDEPTH_CHANGE, bit depth:%d \n", value);
        stopSelf();
        break;
    case PARSE_MSG_CODEC_REPORT:
        // codec is meaningful only when the mapping succeeds, so it is compared second. An unknown
        // value leaves the shared word alone.
        if (silethCodecOfParserValue(value, &codec) && codec != shm.get(SHM_CODEC)) {
            shm.set(SHM_CODEC, codec);
            if (const char* name = codecName(codec)) {
                APP_INFO("<bus_msg> codectype %s ", name);
            }
        }
        // Repeated reports of the same codec send one message, not one each. Rate and channels in
        // it are those this child was started with.
        if (shm.get(SHM_CODEC) != gChild.lastReported) {
            gChild.lastReported = shm.get(SHM_CODEC);
            sileth_msg_t msg;
            msg.cmd = GST_CODEC_INFO;
            msg.channels = gChild.channels;
            msg.sample_rate = gChild.rate;
            msg.codec_type = gChild.lastReported;
            sendMsg(msg);
        }
        break;
    default:
        break;
    }
}

void onAudioInfo(const GstStructure* s)
{
    sileth_shm_t& shm = *gChild.shm;
    guint streamType = 0;
    gint gain = 0;
    gst_structure_get_uint(s, "stream-type", &streamType);
    gst_structure_get_int(s, "dts-comp-gain", &gain);
    // Sends only when one of the two values differs from the shared words. Those start at 0 in
    // each child, so a first message with type 0 and gain 0 sends nothing.
    if (static_cast<int32_t>(streamType) != shm.get(SHM_DTS_TYPE) || gain != shm.get(SHM_DTS_COMP_GAIN)) {
        shm.set(SHM_DTS_TYPE, static_cast<int32_t>(streamType));
        shm.set(SHM_DTS_COMP_GAIN, gain);
        sileth_msg_t msg;
        msg.cmd = DTS_STREAM_INFO;
        msg.dts_stream_type = static_cast<int32_t>(streamType);
        msg.dts_comp_gain = gain;
        sendMsg(msg);
    }
}

// Accepts the field as unsigned or signed 64-bit, since the GStreamer getters fail on any other
// type than their own. A missing field gives 0.
guint64 field64(const GstStructure* s, const char* name)
{
    guint64 u = 0;
    gint64 i = 0;
    if (gst_structure_get_uint64(s, name, &u)) {
        return u;
    }
    if (gst_structure_get_int64(s, name, &i)) {
        return static_cast<guint64>(i);
    }
    return 0;
}

void onAtmosInfo(const GstStructure* s)
{
    sileth_shm_t& shm = *gChild.shm;
    const auto type = static_cast<int32_t>(field64(s, "stream-type") & 0xFFFFFFFFu);
    const auto proc = static_cast<int32_t>(field64(s, "proc-type") & 0xFFFFFFFFu);
    // Only a step into or out of kMatPcmType restarts the pipeline. The Atmos word survives into
    // the next child: after a change from another type to 3, that child finds 3 stored, gets 3
    // again and takes neither branch, so the restart happens once. Moves between two other types
    // leave the word as it is.
    if (shm.get(SHM_ATMOS_TYPE) == kMatPcmType && type != kMatPcmType) {
        shm.set(SHM_ATMOS_TYPE, type);
        shm.set(SHM_MAT_PCM, 0);
        APP_INFO("<bus msg> MAT_TRUEHD , restart pipeline \n ");
        stopSelf();
    } else if (shm.get(SHM_ATMOS_TYPE) != kMatPcmType && type == kMatPcmType) {
        shm.set(SHM_ATMOS_TYPE, kMatPcmType);
        shm.set(SHM_MAT_PCM, 1);
        APP_INFO("<bus msg> MAT_PCM , restart pipeline \n ");
        stopSelf();
    }
    // Sent for every Atmos message, changed or not, and also when a stop has just been requested.
    sileth_msg_t msg;
    msg.cmd = ATMOS_STREAM_INFO;
    msg.atmos_stream_type = type;
    msg.proc_type = proc;
    sendMsg(msg);
}

// Runs on the loop thread. Errors and end of stream are logged and do not end the child; only the
// element messages lead to shared words, messages or a stop.
gboolean pfBusCallback(GstBus*, GstMessage* message, gpointer)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        APP_ERR("<bus_msg><error> Error:%s \n", error != nullptr ? error->message : "");
        g_clear_error(&error);
        break;
    }
    case GST_MESSAGE_EOS:
        APP_INFO("<bus_msg> End of stream");
        break;
    case GST_MESSAGE_ELEMENT: {
        // The structure belongs to the message and must not be freed here. A message without one
        // gets an empty name, which matches none of the handlers.
        const GstStructure* s = gst_message_get_structure(message);
        const char* name = s != nullptr ? gst_structure_get_name(s) : "";
        if (std::strstr(name, "data_parse") != nullptr) {
            onDataParse(s);
        } else if (std::strcmp(name, "audio_info") == 0) {
            onAudioInfo(s);
        } else if (std::strcmp(name, "atmos_audio_info") == 0) {
            onAtmosInfo(s);
        }
        break;
    }
    default:
        break;
    }
    // Returning FALSE would remove the watch, and no further bus message would arrive.
    return TRUE;
}

// Body of the loop thread; it returns once fgGstStop quits the loop.
void pvGstThread()
{
    APP_INFO("<gst_play> Gst loop run >>>>> ");
    g_main_loop_run(gChild.loop);
    APP_INFO("<gst_stop> Gst loop exit <<<<< ");
}

// Waits until the pipeline has reached `want`; false when the change failed or never came.
bool waitState(GstState want)
{
    for (int tries = 0; tries < kStateTries; ++tries) {
        GstState state = GST_STATE_VOID_PENDING;
        // While a change is under way the query waits up to a second. When the pipeline has
        // settled in another state it returns at once, and the pauses alone then bound the wait:
        // 20002 times 50 microseconds is just over one second.
        const GstStateChangeReturn r = gst_element_get_state(gChild.pipeline, &state, nullptr, kStateQuery);
        if (r == GST_STATE_CHANGE_FAILURE) {
            return false;
        }
        if (state == want) {
            return true;
        }
        usleep(kStatePauseUs);
    }
    return false;
}

// Builds the pipeline and waits for PLAYING. A failure returns without releasing anything, because
// vGstMain then ends the process.
bool fgGstStart(const SilethChildArgs& args)
{
    const SilethPipeEnv env = silethPipeEnv(*args.shm);
    SilethPipeDesc desc;
    const SilethPipeChoice choice = silethPipeChoose(args, env, &desc);
    if (choice == SilethPipeChoice::NoCaptureDevice) {
        APP_ERR("<gst_play><error> no capture device for port %d ", args.portType);
        return false;
    }
    quorid_exec("vesk_dbg mixminbuf 1", 0);
    // A sink rate of 0 is shown as 48000 in this line.
    APP_INFO("<gst_play>[1]gst init, DevicPort:%s Codectype:%d SampleRate:%d  \n", desc.capture.c_str(), args.codec,
             args.sinkRate != 0 ? args.sinkRate : 48000);
    if (choice == SilethPipeChoice::NoSection) {
        APP_ERR("<gst_play><error> no settings section for codec %d ", args.codec);
        return false;
    }
    // These commands run before the pipeline is created, and the two that follow are skipped when
    // their text is empty.
    quorid_exec(desc.codecCmd.c_str(), 0);
    if (!desc.bufruleCmd.empty()) {
        APP_INFO("PCM bufrule:%s \n", desc.bufruleCmd.c_str());
        quorid_exec(desc.bufruleCmd.c_str(), 0);
    }
    if (!desc.tuningCmd.empty()) {
        quorid_exec(desc.tuningCmd.c_str(), 0);
    }

    APP_INFO("<gst_play>[2]creat a pipeline, parse launch: %s %s %s %s %s %s", desc.source.c_str(), desc.caps.c_str(),
             desc.parser.c_str(), desc.decoder.c_str(), desc.sink.c_str(), desc.extra.c_str());
    GError* error = nullptr;
    gChild.pipeline = gst_parse_launch(desc.launch().c_str(), &error);
    if (error != nullptr) {
        // gst_parse_launch can report an error and still return a usable pipeline, so the error is
        // only logged and the null check below decides.
        APP_ERR("<gst_play><error> Error while creat a pipeline:%s \n", error->message);
        g_clear_error(&error);
    }
    if (gChild.pipeline == nullptr) {
        return false;
    }
    gChild.loop = g_main_loop_new(nullptr, FALSE);
    GstBus* bus = gst_element_get_bus(gChild.pipeline);
    // The watch attaches to the default main context, the one the loop was created on by passing
    // nullptr. It is added before PLAYING is requested, so early messages wait on the bus until
    // the loop runs.
    gChild.watch = gst_bus_add_watch(bus, pfBusCallback, gChild.loop);
    gst_object_unref(bus);

    if (gst_element_set_state(gChild.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        APP_ERR("<gst_play><error>  Unable to set the pipeline to the playing state.");
        return false;
    }
    gChild.loopThread = std::thread(pvGstThread);
    // A quit that comes before the loop is running would be lost, and the join in fgGstStop would
    // then never return. Waiting here rules that out.
    while (!g_main_loop_is_running(gChild.loop)) {
        usleep(50);
    }
    // Setting the state may only start the change, so PLAYING is confirmed here before the child
    // reports itself as up.
    if (!waitState(GST_STATE_PLAYING)) {
        APP_ERR("<gst_play><error> waiting for gst state to PLAYING ");
        return false;
    }
    return true;
}

// Mutes the stream towards corvand before it stops.
void vSilethStreamMuteSet(uint8_t mute)
{
    APP_INFO("mute=%d, fgSigFlowMute=%d\n", mute, gChild.flowMute);
    // Sent at most once: if the child was started with the flow already muted, nothing goes out.
    if (gChild.flowMute != 1) {
        gChild.flowMute = 1;
        sileth_msg_t msg;
        msg.cmd = CEC_STREAM_MUTE_CBK;
        msg.sig_flow_mute = 1;
        sendMsg(msg);
    }
}

// Needs a pipeline that fgGstStart brought up. Returns 1 when everything was taken down and 0 when
// the NULL state was refused or not reached; on 0 the rest is left to the end of the process.
int fgGstStop()
{
    vSilethStreamMuteSet(1);
    APP_INFO("========<gst_stop>[1]gst stop ========");
    if (gst_element_set_state(gChild.pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
        APP_ERR("<gst_stop><error> Unable to set the pipeline to the stoped state.");
        return 0;
    }
    if (!waitState(GST_STATE_NULL)) {
        APP_ERR("<gst_stop><error> waiting for gst state to NULL ");
        return 0;
    }
    APP_INFO("<gst_stop>[2]Change gst state to Stopped ");
    // The loop thread is joined before the pipeline and loop are released, since a bus callback
    // could still be running on it. The pipeline is already in NULL, as GStreamer requires before
    // the last reference goes.
    g_main_loop_quit(gChild.loop);
    gChild.loopThread.join();
    usleep(50);
    gst_object_unref(gChild.pipeline);
    gChild.pipeline = nullptr;
    g_source_remove(gChild.watch);
    g_main_loop_unref(gChild.loop);
    gChild.loop = nullptr;
    APP_INFO("<gst_stop>[3]stop done! pid:%d time:%f \n", static_cast<int>(getpid()), now());
    return 1;
}

void applyXupmix()
{
    APP_INFO("signal  id %d \n", SIGUSR2);
    if (gChild.pipeline == nullptr) {
        APP_INFO("prPipeline is NULL ");
        return;
    }
    // Returns a reference of its own, released at the end. A pipeline without an element of this
    // name is left unchanged.
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(gChild.pipeline), "m_halvorn");
    if (decoder == nullptr) {
        APP_INFO("prGstObj->kvx_element_t is null ");
        return;
    }
    // The value is read when it is applied, not when the signal came, so several signals taken
    // together end with the latest value.
    const int32_t value = gChild.shm->get(SHM_XUPMIX);
    APP_INFO("shmaddr->kvx_xupmix_value %d \n", value);
    g_object_set(decoder, "noupmix", static_cast<gint>(value), nullptr);
    gst_object_unref(decoder);
}

// _exit skips destructors and exit handlers. That matters after a failed start, when loopThread
// may still be joinable and destroying it would terminate the process abnormally. It also skips
// flushing stdio, hence the fflush.
[[noreturn]] void endChild(int status)
{
    fflush(stdout);
    _exit(status);
}

}  // namespace

// Does not return: every path ends the process, with status 1 when the start failed or the daemon
// was gone, 2 when the stop failed and 0 otherwise.
void vGstMain(const SilethChildArgs& args)
{
    // SIGUSR1 (stop) and SIGUSR2 (upmix) are taken only by the main thread in sigsuspend: blocked
    // here before any thread exists, so every GStreamer thread inherits the block. SIGUSR1 was
    // already blocked across the fork, so a stop sent before the handler is in place waits.
    sigset_t childSet;
    sigemptyset(&childSet);
    sigaddset(&childSet, SIGUSR1);
    sigaddset(&childSet, SIGUSR2);
    sigset_t waitMask;
    // waitMask receives the mask from before this call. SIGUSR1 was already blocked in it, so both
    // signals are taken out below; otherwise sigsuspend would never let a stop through.
    pthread_sigmask(SIG_BLOCK, &childSet, &waitMask);
    sigdelset(&waitMask, SIGUSR1);
    sigdelset(&waitMask, SIGUSR2);

    // A child that outlived its daemon would hold the input for good: it goes with the thread
    // that forked it, and at once when the daemon is already gone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl, not before: a daemon that died before the request was in place sends no
    // death signal, and only the changed parent pid shows it.
    if (getppid() != args.daemonPid) {
        _exit(1);
    }

    sileth_shm_t* shm = args.shm;
    gChild.shm = shm;
    gChild.rate = args.rate;
    gChild.channels = args.channels;
    gChild.flowMute = args.flowMute;
    shm->set(SHM_CHILD_UP, 0);
    if (access(sb::path("/tmp/kvxac0_opened").c_str(), F_OK) == 0) {
        quorid_exec("rm -rf /tmp/kvxac0_opened", 0);
    }
    // Clears what the previous child left, except the two Atmos words, which carry a restart
    // between MAT PCM and other streams over to this child.
    for (int w = 0; w < SHM_WORDS; ++w) {
        if (w != SHM_ATMOS_TYPE && w != SHM_MAT_PCM) {
            shm->word[w].store(0);
        }
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = sig_gst_atmos_process;
    sigaction(SIGUSR2, &sa, nullptr);
    // Set after the clearing loop, which would turn it into 0. It stays -1 until the pipeline is
    // playing.
    shm->set(SHM_CHILD_PID, -1);

    if (!fgGstStart(args)) {
        endChild(1);
    }
    APP_INFO("<gst_play>[6]play done, time:%f \n", now());
    sileth_msg_t done;
    done.cmd = GST_PLAY_DONE;
    sendMsg(done);
    shm->set(SHM_CHILD_PID, static_cast<int32_t>(getpid()));

    sa.sa_handler = onStopSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    // SIGUSR1 is still blocked here, so a stop that is already pending runs its handler only in
    // sigsuspend. Its 0 therefore comes after this 1 and is not overwritten.
    shm->set(SHM_CHILD_UP, 1);
    while (!gChild.stop.load()) {
        // Unblocks both signals and sleeps in one atomic step, so a signal that arrives between
        // the loop test and the sleep still wakes it.
        sigsuspend(&waitMask);
        // Reads and clears the flag in one step. When both signals arrive together, the upmix is
        // applied first and the loop then ends.
        if (gChild.xupmix.exchange(false)) {
            applyXupmix();
        }
    }
    APP_INFO("<gst_stop>[0] signal unlocked ");
    endChild(fgGstStop() == 1 ? 0 : 2);
}
