/*
 * Declares the records, ids and flags through which a host and a plug-in library talk, with no
 * code beyond a version check. A host finds the entry by its symbol, initialises it, asks it for
 * the factory and creates a plug-in from a descriptor's id, handing over its own Host record.
 * Audio and events then travel through Process, one block at a time. Everything optional is found
 * by string id through get_extension on either side, which answers an untyped pointer to a table
 * of functions. Functions take the record they belong to, or the Plugin or Host, as first
 * argument, because a C function pointer carries no state.
 */
#pragma once
// The CLAP 1.2.2 binary interface, as far as this project uses it, declared in our own
// words from the public documentation. Every record is laid out exactly as a C compiler
// lays out the interface's records on x86-64 (System V): the static_asserts after each
// record pin its size and every field's offset, so a wrong field order or type cannot
// build. Names follow the project's style; the string ids and numbers are the
// interface's own and must not change.
//
// Function pointers use the platform's C calling convention (the default on x86-64
// Linux and macOS), and `bool` is the C `_Bool` (one byte, 0 or 1).

#include <cstddef>
#include <cstdint>

namespace clap_glue::abi {

// ---------------------------------------------------------------------------------
// Versions and ids

struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
// The 12 bytes hold no padding of their own, but a record that starts with a Version and goes on
// with a pointer has 4 bytes of padding, so that the pointer lands at 16.
static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
static_assert(offsetof(Version, major) == 0 && offsetof(Version, minor) == 4 && offsetof(Version, revision) == 8);

// The interface version this project is written against.
inline constexpr Version VERSION{1, 2, 2};

// The interface's own compatibility rule: every 1.x release is compatible with every
// other; a version with major 0 predates the stable interface.
constexpr bool version_is_compatible(Version v) { return v.major >= 1; }

using Id = std::uint32_t;
// All bits set, which leaves 0 free as an ordinary id.
inline constexpr Id INVALID_ID = 0xFFFFFFFFu;

// Fixed text field lengths, terminating NUL included.
inline constexpr std::size_t NAME_SIZE = 256;
// Arrays of these lengths stand inside the info records, so changing either number moves the
// fields behind them and breaks the asserts.
inline constexpr std::size_t PATH_SIZE = 1024;

// Sample positions in beats or seconds as fixed-point numbers with 31 fraction bits.
using BeatTime = std::int64_t;
using SecTime = std::int64_t;
// One beat is 2147483648 units, so 1.5 beats are 3221225472, already too much for a signed 32-bit
// integer. Convert back by dividing as double: an integer division drops the part of the beat.
inline constexpr std::int64_t BEATTIME_FACTOR = std::int64_t{1} << 31;
// The same scale for seconds; a 64-bit value reaches about 2^32 seconds either way.
inline constexpr std::int64_t SECTIME_FACTOR = std::int64_t{1} << 31;

// The records point to one another, as Plugin does to Process and the factory to Host, so the
// names must be known before the bodies. Pointers need no complete type.
struct Host;
struct Plugin;
struct PluginDescriptor;
struct PluginFactory;
struct Process;

// ---------------------------------------------------------------------------------
// Entry and factory

// The one symbol a plug-in library exports, under the C name `clap_entry`.
struct PluginEntry {
    // The version comes first, so a host can test it before calling the functions behind it.
    Version clap_version;
    // Must succeed before get_factory is used; deinit is its counterpart when the library is done
    // with.
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    // Answers null for an id the library does not offer. The caller casts the result to the type
    // the id stands for, PluginFactory for PLUGIN_FACTORY_ID.
    const void* (*get_factory)(const char* factory_id);
};
// 12 bytes of version, 4 of padding and three 8-byte pointers make 40.
static_assert(sizeof(PluginEntry) == 40 && alignof(PluginEntry) == 8);
static_assert(offsetof(PluginEntry, clap_version) == 0 && offsetof(PluginEntry, init) == 16 &&
              offsetof(PluginEntry, deinit) == 24 && offsetof(PluginEntry, get_factory) == 32);

inline constexpr char ENTRY_SYMBOL[] = "clap_entry";
// Ids are compared by their characters, not by address: host and plug-in are separate binaries,
// each with its own copy of the text.
inline constexpr char PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// A host asks for the count, reads the descriptors at 0 to count - 1 and passes the id of one of
// them to create_plugin.
struct PluginFactory {
    std::uint32_t (*get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, std::uint32_t index);
    // The new plug-in is not ready yet: the host calls its init next. A null answer means that
    // creation failed.
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};
static_assert(sizeof(PluginFactory) == 24);
static_assert(offsetof(PluginFactory, get_plugin_count) == 0 && offsetof(PluginFactory, get_plugin_descriptor) == 8 &&
              offsetof(PluginFactory, create_plugin) == 16);

struct PluginDescriptor {
    Version clap_version;
    // The name that create_plugin looks up and that sessions remember, so it has to stay the same
    // from release to release; the display name may change.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};
static_assert(sizeof(PluginDescriptor) == 88);
static_assert(offsetof(PluginDescriptor, clap_version) == 0 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, name) == 24 && offsetof(PluginDescriptor, vendor) == 32 &&
              offsetof(PluginDescriptor, url) == 40 && offsetof(PluginDescriptor, manual_url) == 48 &&
              offsetof(PluginDescriptor, support_url) == 56 && offsetof(PluginDescriptor, version) == 64 &&
              offsetof(PluginDescriptor, description) == 72 && offsetof(PluginDescriptor, features) == 80);

// ---------------------------------------------------------------------------------
// Host and plug-in

struct Host {
    Version clap_version;
    // Belongs to the host, which finds its own object through it; a plug-in leaves it alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Null means that the host lacks the extension, so each table must be checked before use. The
    // id decides the cast: EXT_LOG gives a HostLog.
    const void* (*get_extension)(const Host* host, const char* extension_id);
    // The three requests only ask. The host acts later: a restart deactivates and activates the
    // plug-in again, and a callback arrives as Plugin::on_main_thread.
    void (*request_restart)(const Host* host);
    void (*request_process)(const Host* host);
    void (*request_callback)(const Host* host);
};
// 16 bytes up to host_data, then nine pointers of 8 bytes: 16 + 72 = 88.
static_assert(sizeof(Host) == 88);
static_assert(offsetof(Host, clap_version) == 0 && offsetof(Host, host_data) == 16 && offsetof(Host, name) == 24 &&
              offsetof(Host, vendor) == 32 && offsetof(Host, url) == 40 && offsetof(Host, version) == 48 &&
              offsetof(Host, get_extension) == 56 && offsetof(Host, request_restart) == 64 &&
              offsetof(Host, request_process) == 72 && offsetof(Host, request_callback) == 80);

enum ProcessStatus : std::int32_t {
    // Zero is the error, so a process function that answers 0 by habit reports a failure, not
    // success.
    PROCESS_ERROR = 0,
    PROCESS_CONTINUE = 1,
    // The host may stop calling once the output has fallen silent.
    PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    PROCESS_TAIL = 3,
    // Nothing more to do until a new event or a change at an audio input wakes the plug-in.
    PROCESS_SLEEP = 4,
};

// The calls nest: init, activate, start_processing, any number of process calls, stop_processing,
// deactivate, destroy. Each step relies on the one before it, and the way back runs in reverse.
struct Plugin {
    const PluginDescriptor* desc;
    // The plug-in's own pointer; its functions receive only the Plugin record and reach their
    // object through this field.
    void* plugin_data;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    // The two frame counts bound the frames_count of later blocks, so buffers can be sized here
    // and process need not allocate on the audio thread.
    bool (*activate)(const Plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const Plugin* plugin);
    bool (*start_processing)(const Plugin* plugin);
    void (*stop_processing)(const Plugin* plugin);
    // Drops sounding voices and processing memory such as filter and envelope state; parameter
    // values stay.
    void (*reset)(const Plugin* plugin);
    std::int32_t (*process)(const Plugin* plugin, const Process* process);  // a ProcessStatus
    const void* (*get_extension)(const Plugin* plugin, const char* extension_id);
    // The answer to Host::request_callback, for work that must not run on the audio thread.
    void (*on_main_thread)(const Plugin* plugin);
};
static_assert(sizeof(Plugin) == 96);
static_assert(offsetof(Plugin, desc) == 0 && offsetof(Plugin, plugin_data) == 8 && offsetof(Plugin, init) == 16 &&
              offsetof(Plugin, destroy) == 24 && offsetof(Plugin, activate) == 32 &&
              offsetof(Plugin, deactivate) == 40 && offsetof(Plugin, start_processing) == 48 &&
              offsetof(Plugin, stop_processing) == 56 && offsetof(Plugin, reset) == 64 &&
              offsetof(Plugin, process) == 72 && offsetof(Plugin, get_extension) == 80 &&
              offsetof(Plugin, on_main_thread) == 88);

// ---------------------------------------------------------------------------------
// Events

inline constexpr std::uint16_t CORE_EVENT_SPACE_ID = 0;

// Event flags.
inline constexpr std::uint32_t EVENT_IS_LIVE = 1u << 0;
// Flags are single bits and combine: 3 marks a live event that should not be recorded.
inline constexpr std::uint32_t EVENT_DONT_RECORD = 1u << 1;

// Event types of the core space.
enum EventType : std::uint16_t {
    // These numbers mean something only where the header's space_id is CORE_EVENT_SPACE_ID;
    // another space may use the same numbers for other records.
    EVENT_NOTE_ON = 0,
    EVENT_NOTE_OFF = 1,
    EVENT_NOTE_CHOKE = 2,
    // Sent by the plug-in to the host when a voice has really finished, which can be long after
    // its note off.
    EVENT_NOTE_END = 3,
    EVENT_NOTE_EXPRESSION = 4,
    EVENT_PARAM_VALUE = 5,
    // An offset on top of the parameter's value; it leaves the value itself unchanged, unlike
    // EVENT_PARAM_VALUE.
    EVENT_PARAM_MOD = 6,
    EVENT_PARAM_GESTURE_BEGIN = 7,
    EVENT_PARAM_GESTURE_END = 8,
    EVENT_TRANSPORT = 9,
    EVENT_MIDI = 10,
    EVENT_MIDI_SYSEX = 11,
    EVENT_MIDI2 = 12,
};

// Stands first in every event record, so a pointer to the header is also a pointer to the whole
// event. A reader checks space_id and type before casting, and the size lets it copy or skip a
// type it does not know.
struct EventHeader {
    std::uint32_t size;  // of the whole event record, header included
    std::uint32_t time;  // sample offset within the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};
static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4);
static_assert(offsetof(EventHeader, size) == 0 && offsetof(EventHeader, time) == 4 &&
              offsetof(EventHeader, space_id) == 8 && offsetof(EventHeader, type) == 10 &&
              offsetof(EventHeader, flags) == 12);

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
struct NoteEvent {
    EventHeader header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;  // 0..1
};
// The key ends at 16 + 4 + 3 * 2 = 26, and the double needs a multiple of 8, so 6 bytes of padding
// follow and velocity starts at 32.
static_assert(sizeof(NoteEvent) == 40);
static_assert(offsetof(NoteEvent, note_id) == 16 && offsetof(NoteEvent, port_index) == 20 &&
              offsetof(NoteEvent, channel) == 22 && offsetof(NoteEvent, key) == 24 &&
              offsetof(NoteEvent, velocity) == 32);

enum NoteExpressionId : std::int32_t {
    NOTE_EXPRESSION_VOLUME = 0,
    NOTE_EXPRESSION_PAN = 1,
    NOTE_EXPRESSION_TUNING = 2,
    NOTE_EXPRESSION_VIBRATO = 3,
    NOTE_EXPRESSION_EXPRESSION = 4,
    NOTE_EXPRESSION_BRIGHTNESS = 5,
    NOTE_EXPRESSION_PRESSURE = 6,
};

// As large as NoteEvent, yet note_id sits at 20 here and at 16 there, so a cast made without
// looking at the type reads the wrong fields without any size check noticing.
struct NoteExpressionEvent {
    EventHeader header;
    std::int32_t expression_id;  // a NoteExpressionId
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    // Its unit follows from expression_id: semitones for tuning, for example, but 0..1 with 0.5 in
    // the centre for pan.
    double value;
};
static_assert(sizeof(NoteExpressionEvent) == 40);
static_assert(offsetof(NoteExpressionEvent, expression_id) == 16 && offsetof(NoteExpressionEvent, note_id) == 20 &&
              offsetof(NoteExpressionEvent, port_index) == 24 && offsetof(NoteExpressionEvent, channel) == 26 &&
              offsetof(NoteExpressionEvent, key) == 28 && offsetof(NoteExpressionEvent, value) == 32);

struct ParamValueEvent {
    EventHeader header;
    Id param_id;
    // The pointer the plug-in gave in ParamInfo, handed back to save a lookup. It may be null, and
    // then param_id has to do.
    void* cookie;
    // With -1 in all four note fields the value is for the whole parameter; otherwise they narrow
    // it to the matching notes.
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
// Padding appears twice: 4 bytes before the cookie at 24, and 6 after the key, which ends at 42,
// before the value at 48.
static_assert(sizeof(ParamValueEvent) == 56);
static_assert(offsetof(ParamValueEvent, param_id) == 16 && offsetof(ParamValueEvent, cookie) == 24 &&
              offsetof(ParamValueEvent, note_id) == 32 && offsetof(ParamValueEvent, port_index) == 36 &&
              offsetof(ParamValueEvent, channel) == 38 && offsetof(ParamValueEvent, key) == 40 &&
              offsetof(ParamValueEvent, value) == 48);

// Gesture begin and end share one record.
struct ParamGestureEvent {
    // The header's type tells begin from end. The pair brackets one movement by the user, so the
    // host can record the values between them as a single edit.
    EventHeader header;
    Id param_id;
};
// Nothing here needs more than 4-byte alignment, so 20 is not rounded up to 24.
static_assert(sizeof(ParamGestureEvent) == 20);
static_assert(offsetof(ParamGestureEvent, param_id) == 16);

// Transport flags.
inline constexpr std::uint32_t TRANSPORT_HAS_TEMPO = 1u << 0;
// The first four bits say which fields of TransportEvent are filled in; without its bit a field is
// unknown, not zero. The bits from 4 up describe state: tempo known and playing is 1 + 16 = 17.
inline constexpr std::uint32_t TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr std::uint32_t TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr std::uint32_t TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr std::uint32_t TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr std::uint32_t TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr std::uint32_t TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
inline constexpr std::uint32_t TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

// Reaches the plug-in in two ways: through Process::transport for the start of the block, and as
// an EVENT_TRANSPORT among the input events for a change within it.
struct TransportEvent {
    EventHeader header;
    std::uint32_t flags;
    // In units of BEATTIME_FACTOR: 6442450944 is beat 3.
    BeatTime song_pos_beats;
    SecTime song_pos_seconds;
    double tempo;      // beats per minute
    // A tempo of 120 with an increment of 0.001 has reached 120.5 after 500 samples.
    double tempo_inc;  // tempo change per sample until the next transport event
    BeatTime loop_start_beats;
    BeatTime loop_end_beats;
    SecTime loop_start_seconds;
    SecTime loop_end_seconds;
    // Where the current bar begins, in the same units as song_pos_beats; the difference of the two
    // is the position within the bar.
    BeatTime bar_start;
    std::int32_t bar_number;
    // Numerator, then denominator: 6 and 8 for 6/8.
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};
// Nine 8-byte fields run from 24 to 96, then 4 + 2 + 2 bytes end at 104 without a gap at the tail.
static_assert(sizeof(TransportEvent) == 104);
static_assert(offsetof(TransportEvent, flags) == 16 && offsetof(TransportEvent, song_pos_beats) == 24 &&
              offsetof(TransportEvent, song_pos_seconds) == 32 && offsetof(TransportEvent, tempo) == 40 &&
              offsetof(TransportEvent, tempo_inc) == 48 && offsetof(TransportEvent, loop_start_beats) == 56 &&
              offsetof(TransportEvent, loop_end_beats) == 64 && offsetof(TransportEvent, loop_start_seconds) == 72 &&
              offsetof(TransportEvent, loop_end_seconds) == 80 && offsetof(TransportEvent, bar_start) == 88 &&
              offsetof(TransportEvent, bar_number) == 96 && offsetof(TransportEvent, tsig_num) == 100 &&
              offsetof(TransportEvent, tsig_denom) == 102);

// One MIDI 1.0 channel message of up to three bytes.
struct MidiEvent {
    EventHeader header;
    std::uint16_t port_index;
    // Status byte first: 0x90, 60, 100 is a note on for key 60 on the first channel with velocity
    // 100. Shorter messages leave the rest unused.
    std::uint8_t data[3];
};
// The data ends at 21, and the 4-byte alignment of the header rounds the size up to 24.
static_assert(sizeof(MidiEvent) == 24);
static_assert(offsetof(MidiEvent, port_index) == 16 && offsetof(MidiEvent, data) == 18);

// The host's events for one block, sorted by time.
struct InputEvents {
    void* ctx;
    std::uint32_t (*size)(const InputEvents* list);
    // Takes an index from 0 to size - 1. The event stays the host's, so whatever is needed after
    // the block has to be copied.
    const EventHeader* (*get)(const InputEvents* list, std::uint32_t index);
};
static_assert(sizeof(InputEvents) == 24);
static_assert(offsetof(InputEvents, ctx) == 0 && offsetof(InputEvents, size) == 8 && offsetof(InputEvents, get) == 16);

// The plug-in's events for the host; the host copies each pushed event.
struct OutputEvents {
    void* ctx;
    // Answers false when the event was not taken. Events go in by ascending time, so a plug-in
    // that makes them out of order has to sort them first.
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};
static_assert(sizeof(OutputEvents) == 16);
static_assert(offsetof(OutputEvents, ctx) == 0 && offsetof(OutputEvents, try_push) == 8);

// ---------------------------------------------------------------------------------
// Processing

struct AudioBuffer {
    // Indexed by channel, then by frame. The host fills in the pointers for one sample size, so a
    // plug-in picks the array that is not null.
    float** data32;   // one pointer per channel, or null
    double** data64;  // one pointer per channel, or null
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Only a hint: the samples must still be written in full, because the reader may ignore the
    // mask. Both channels of a stereo buffer constant gives 3.
    std::uint64_t constant_mask;  // bit i: channel i holds one value throughout
};
static_assert(sizeof(AudioBuffer) == 32);
static_assert(offsetof(AudioBuffer, data32) == 0 && offsetof(AudioBuffer, data64) == 8 &&
              offsetof(AudioBuffer, channel_count) == 16 && offsetof(AudioBuffer, latency) == 20 &&
              offsetof(AudioBuffer, constant_mask) == 24);

struct Process {
    std::int64_t steady_time;  // sample count since an arbitrary start, or -1
    std::uint32_t frames_count;
    const TransportEvent* transport;  // null when the host has none (free running)
    // The const covers the buffer records, not the samples: data32 still leads to writable floats.
    // Writing there changes the host's input, and with in-place processing the output may be the
    // same memory.
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    // The counts are in ports, not channels; the channels are counted in each AudioBuffer.
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    // An event's time is an offset into this block, below frames_count. To take effect on the
    // right sample, a plug-in renders up to that offset, applies the event and goes on.
    const InputEvents* in_events;
    const OutputEvents* out_events;
};
// After the 4-byte frames_count at 8 come 4 bytes of padding; the two port counts share one 8-byte
// slot at 40.
static_assert(sizeof(Process) == 64);
static_assert(offsetof(Process, steady_time) == 0 && offsetof(Process, frames_count) == 8 &&
              offsetof(Process, transport) == 16 && offsetof(Process, audio_inputs) == 24 &&
              offsetof(Process, audio_outputs) == 32 && offsetof(Process, audio_inputs_count) == 40 &&
              offsetof(Process, audio_outputs_count) == 44 && offsetof(Process, in_events) == 48 &&
              offsetof(Process, out_events) == 56);

// ---------------------------------------------------------------------------------
// Streams

// read answers the bytes read (up to size), 0 at the end, or a negative number on error.
struct IStream {
    void* ctx;
    // Fewer bytes than asked do not mean the end; a reader repeats the call until it has enough,
    // gets 0 or gets an error.
    std::int64_t (*read)(const IStream* stream, void* buffer, std::uint64_t size);
};
static_assert(sizeof(IStream) == 16);
static_assert(offsetof(IStream, ctx) == 0 && offsetof(IStream, read) == 8);

// write answers the bytes written (possibly fewer than asked) or a negative number on error.
struct OStream {
    void* ctx;
    // If 1000 bytes were asked for and 600 is the answer, the caller goes on with the 400 that
    // start at buffer + 600.
    std::int64_t (*write)(const OStream* stream, const void* buffer, std::uint64_t size);
};
static_assert(sizeof(OStream) == 16);
static_assert(offsetof(OStream, ctx) == 0 && offsetof(OStream, write) == 8);

// ---------------------------------------------------------------------------------
// Extension ids (the same id names the plug-in's and the host's side)

inline constexpr char EXT_PARAMS[] = "clap.params";
// As an id is shared, the side that was asked decides the table: EXT_GUI is a PluginGui from the
// plug-in and a HostGui from the host. Mixing them up calls through the wrong function type.
inline constexpr char EXT_STATE[] = "clap.state";
inline constexpr char EXT_NOTE_PORTS[] = "clap.note-ports";
inline constexpr char EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char EXT_LATENCY[] = "clap.latency";
inline constexpr char EXT_GUI[] = "clap.gui";
inline constexpr char EXT_TIMER_SUPPORT[] = "clap.timer-support";
inline constexpr char EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
inline constexpr char EXT_LOG[] = "clap.log";

// ---------------------------------------------------------------------------------
// Parameters

inline constexpr std::uint32_t PARAM_IS_STEPPED = 1u << 0;
inline constexpr std::uint32_t PARAM_IS_PERIODIC = 1u << 1;
inline constexpr std::uint32_t PARAM_IS_HIDDEN = 1u << 2;
inline constexpr std::uint32_t PARAM_IS_READONLY = 1u << 3;
inline constexpr std::uint32_t PARAM_IS_BYPASS = 1u << 4;
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE = 1u << 5;
// The PER bits refine the plain automatable bit: they say by which note fields of ParamValueEvent
// a value may be narrowed. The modulation bits further down work the same way.
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
inline constexpr std::uint32_t PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr std::uint32_t PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
inline constexpr std::uint32_t PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
inline constexpr std::uint32_t PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
inline constexpr std::uint32_t PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
// Changes have to arrive through process, so flush alone is not enough for such a parameter.
inline constexpr std::uint32_t PARAM_REQUIRES_PROCESS = 1u << 15;
// Goes together with PARAM_IS_STEPPED, as a choice from a list has whole-number values only.
inline constexpr std::uint32_t PARAM_IS_ENUM = 1u << 16;

struct ParamInfo {
    // The lasting name of the parameter, stored in automation and sessions. The index given to
    // get_info is only a place in the list and may change.
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[NAME_SIZE];
    // A path of groups separated by slashes, for showing parameters as a tree; empty for none.
    char module[PATH_SIZE];
    // The range is in the parameter's own units, not scaled to 0..1, and event values use the same
    // units.
    double min_value;
    double max_value;
    double default_value;
};
// 16 bytes up to the name, 256 + 1024 of text and three doubles: 16 + 1280 + 24 = 1320. Both text
// fields are multiples of 8, so min_value needs no padding.
static_assert(sizeof(ParamInfo) == 1320);
static_assert(offsetof(ParamInfo, id) == 0 && offsetof(ParamInfo, flags) == 4 && offsetof(ParamInfo, cookie) == 8 &&
              offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, min_value) == 1296 && offsetof(ParamInfo, max_value) == 1304 &&
              offsetof(ParamInfo, default_value) == 1312);

struct PluginParams {
    std::uint32_t (*count)(const Plugin* plugin);
    // The one function here that goes by index; the host walks 0 to count - 1 with it and uses the
    // ids it finds for the rest.
    bool (*get_info)(const Plugin* plugin, std::uint32_t param_index, ParamInfo* param_info);
    bool (*get_value)(const Plugin* plugin, Id param_id, double* out_value);
    // The capacity includes the terminating NUL, so a buffer of 16 has room for 15 characters.
    bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* param_value_text, double* out_value);
    // Carries parameter changes both ways while no blocks are processed. It must not overlap
    // process, since both touch the same parameter state.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};
static_assert(sizeof(PluginParams) == 48);
static_assert(offsetof(PluginParams, count) == 0 && offsetof(PluginParams, get_info) == 8 &&
              offsetof(PluginParams, get_value) == 16 && offsetof(PluginParams, value_to_text) == 24 &&
              offsetof(PluginParams, text_to_value) == 32 && offsetof(PluginParams, flush) == 40);

// Host side: what the plug-in asks the host to re-read.
inline constexpr std::uint32_t PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr std::uint32_t PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr std::uint32_t PARAM_RESCAN_INFO = 1u << 2;
// The heaviest rescan, for a changed list of parameters; it is allowed only while the plug-in is
// deactivated.
inline constexpr std::uint32_t PARAM_RESCAN_ALL = 1u << 3;

// A separate set of flags for clear, not for rescan: bit 0 means everything here, but only the
// values there.
inline constexpr std::uint32_t PARAM_CLEAR_ALL = 1u << 0;
inline constexpr std::uint32_t PARAM_CLEAR_AUTOMATIONS = 1u << 1;
inline constexpr std::uint32_t PARAM_CLEAR_MODULATIONS = 1u << 2;

struct HostParams {
    void (*rescan)(const Host* host, std::uint32_t flags);
    void (*clear)(const Host* host, Id param_id, std::uint32_t flags);
    // Asks for a chance to send parameter events; the host answers with a call to flush, or with
    // process if blocks are running.
    void (*request_flush)(const Host* host);
};
static_assert(sizeof(HostParams) == 24);
static_assert(offsetof(HostParams, rescan) == 0 && offsetof(HostParams, clear) == 8 &&
              offsetof(HostParams, request_flush) == 16);

// ---------------------------------------------------------------------------------
// State

struct PluginState {
    // The bytes are the plug-in's own format. What save writes, load must accept, also from older
    // releases, as the host stores it without reading it.
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};
static_assert(sizeof(PluginState) == 16);
static_assert(offsetof(PluginState, save) == 0 && offsetof(PluginState, load) == 8);

// ---------------------------------------------------------------------------------
// Note ports

inline constexpr std::uint32_t NOTE_DIALECT_CLAP = 1u << 0;
inline constexpr std::uint32_t NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr std::uint32_t NOTE_DIALECT_MIDI_MPE = 1u << 2;
inline constexpr std::uint32_t NOTE_DIALECT_MIDI2 = 1u << 3;

// supported_dialects is a mask, preferred_dialect a single bit from it: CLAP and MIDI together are
// 3, with 1 or 2 preferred.
struct NotePortInfo {
    Id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[NAME_SIZE];
};
// Three 4-byte fields and 256 characters make 268; with no pointer inside, nothing rounds it to a
// multiple of 8.
static_assert(sizeof(NotePortInfo) == 268);
static_assert(offsetof(NotePortInfo, id) == 0 && offsetof(NotePortInfo, supported_dialects) == 4 &&
              offsetof(NotePortInfo, preferred_dialect) == 8 && offsetof(NotePortInfo, name) == 12);

// Inputs and outputs are two lists, each numbered from 0, so the same index with the other
// is_input names another port.
struct PluginNotePorts {
    std::uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, NotePortInfo* info);
};
static_assert(sizeof(PluginNotePorts) == 16);
static_assert(offsetof(PluginNotePorts, count) == 0 && offsetof(PluginNotePorts, get) == 8);

// ---------------------------------------------------------------------------------
// Audio ports

inline constexpr std::uint32_t AUDIO_PORT_IS_MAIN = 1u << 0;
inline constexpr std::uint32_t AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr std::uint32_t AUDIO_PORT_PREFERS_64BITS = 1u << 2;
// Ports with this bit must all get 32-bit or all get 64-bit buffers, never a mixture.
inline constexpr std::uint32_t AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

// The type has to agree with channel_count: 1 for mono, 2 for stereo.
inline constexpr char PORT_MONO[] = "mono";
inline constexpr char PORT_STEREO[] = "stereo";

struct AudioPortInfo {
    Id id;
    char name[NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;  // PORT_MONO, PORT_STEREO, another type, or null
    // Otherwise the id of the port on the other side with which this one may share a buffer.
    Id in_place_pair;       // INVALID_ID when the port is not processed in place
};
// channel_count ends at 268, so 4 bytes of padding precede the pointer at 272; the last id ends at
// 284 and the size rounds up to 288.
static_assert(sizeof(AudioPortInfo) == 288);
static_assert(offsetof(AudioPortInfo, id) == 0 && offsetof(AudioPortInfo, name) == 4 &&
              offsetof(AudioPortInfo, flags) == 260 && offsetof(AudioPortInfo, channel_count) == 264 &&
              offsetof(AudioPortInfo, port_type) == 272 && offsetof(AudioPortInfo, in_place_pair) == 280);

struct PluginAudioPorts {
    std::uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, AudioPortInfo* info);
};
static_assert(sizeof(PluginAudioPorts) == 16);
static_assert(offsetof(PluginAudioPorts, count) == 0 && offsetof(PluginAudioPorts, get) == 8);

// ---------------------------------------------------------------------------------
// Latency

struct PluginLatency {
    // In samples at the current rate, so the host can delay other tracks to match.
    std::uint32_t (*get)(const Plugin* plugin);
};
static_assert(sizeof(PluginLatency) == 8);
static_assert(offsetof(PluginLatency, get) == 0);

// ---------------------------------------------------------------------------------
// Editor windows

inline constexpr char WINDOW_API_WIN32[] = "win32";
inline constexpr char WINDOW_API_COCOA[] = "cocoa";
inline constexpr char WINDOW_API_X11[] = "x11";
inline constexpr char WINDOW_API_WAYLAND[] = "wayland";

// A native window handle; which member is meant follows from `api`.
struct Window {
    const char* api;
    // All members are 8 bytes wide and share offset 8. Reading one that does not fit the api takes
    // a window id for a pointer, or the reverse.
    union {
        void* cocoa;        // an NSView
        std::uint64_t x11;  // an X11 window id (a C `unsigned long`, 64 bits here)
        void* win32;        // an HWND
        void* ptr;          // anything else
    };
};
static_assert(sizeof(Window) == 16);
static_assert(offsetof(Window, api) == 0 && offsetof(Window, cocoa) == 8 && offsetof(Window, x11) == 8);

struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The two numbers form a ratio, such as 16 and 9, and count only when preserve_aspect_ratio is
    // set.
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
// Three one-byte flags and one byte of padding come before the two 4-byte numbers: 4 + 8 = 12.
static_assert(sizeof(GuiResizeHints) == 12);
static_assert(offsetof(GuiResizeHints, can_resize_horizontally) == 0 &&
              offsetof(GuiResizeHints, can_resize_vertically) == 1 &&
              offsetof(GuiResizeHints, preserve_aspect_ratio) == 2 &&
              offsetof(GuiResizeHints, aspect_ratio_width) == 4 && offsetof(GuiResizeHints, aspect_ratio_height) == 8);

// The usual order is is_api_supported, create, set_scale, the size calls, set_parent or
// set_transient, then show. Everything between create and destroy needs the editor to exist.
struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const Plugin* plugin);
    bool (*set_scale)(const Plugin* plugin, double scale);
    bool (*get_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const Plugin* plugin);
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    // Width and height go both ways: the host proposes a size and reads back the nearest one that
    // the editor can take, which it then passes to set_size.
    bool (*adjust_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    // Embeds the editor in the host's window; set_transient instead keeps a floating editor above
    // it.
    bool (*set_parent)(const Plugin* plugin, const Window* window);
    bool (*set_transient)(const Plugin* plugin, const Window* window);
    void (*suggest_title)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};
static_assert(sizeof(PluginGui) == 120);
static_assert(offsetof(PluginGui, is_api_supported) == 0 && offsetof(PluginGui, get_preferred_api) == 8 &&
              offsetof(PluginGui, create) == 16 && offsetof(PluginGui, destroy) == 24 &&
              offsetof(PluginGui, set_scale) == 32 && offsetof(PluginGui, get_size) == 40 &&
              offsetof(PluginGui, can_resize) == 48 && offsetof(PluginGui, get_resize_hints) == 56 &&
              offsetof(PluginGui, adjust_size) == 64 && offsetof(PluginGui, set_size) == 72 &&
              offsetof(PluginGui, set_parent) == 80 && offsetof(PluginGui, set_transient) == 88 &&
              offsetof(PluginGui, suggest_title) == 96 && offsetof(PluginGui, show) == 104 &&
              offsetof(PluginGui, hide) == 112);

struct HostGui {
    void (*resize_hints_changed)(const Host* host);
    // True means that the host accepted the request, not that the window already has the new size.
    bool (*request_resize)(const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const Host* host);
    bool (*request_hide)(const Host* host);
    // With was_destroyed set, the host still has to hear about it through PluginGui::destroy,
    // which it calls as the acknowledgement.
    void (*closed)(const Host* host, bool was_destroyed);
};
static_assert(sizeof(HostGui) == 40);
static_assert(offsetof(HostGui, resize_hints_changed) == 0 && offsetof(HostGui, request_resize) == 8 &&
              offsetof(HostGui, request_show) == 16 && offsetof(HostGui, request_hide) == 24 &&
              offsetof(HostGui, closed) == 32);

// ---------------------------------------------------------------------------------
// Timers

struct PluginTimerSupport {
    // Serves all of the plug-in's timers, told apart by the id that register_timer wrote.
    void (*on_timer)(const Plugin* plugin, Id timer_id);
};
static_assert(sizeof(PluginTimerSupport) == 8);
static_assert(offsetof(PluginTimerSupport, on_timer) == 0);

struct HostTimerSupport {
    // The host chooses the id and may lengthen the period, so count elapsed time with a clock
    // rather than by ticks.
    bool (*register_timer)(const Host* host, std::uint32_t period_ms, Id* timer_id);
    bool (*unregister_timer)(const Host* host, Id timer_id);
};
static_assert(sizeof(HostTimerSupport) == 16);
static_assert(offsetof(HostTimerSupport, register_timer) == 0 && offsetof(HostTimerSupport, unregister_timer) == 8);

// ---------------------------------------------------------------------------------
// File descriptors watched by the host's main loop: level-triggered, on the main thread.

inline constexpr std::uint32_t FD_READ = 1u << 0;
inline constexpr std::uint32_t FD_WRITE = 1u << 1;
inline constexpr std::uint32_t FD_ERROR = 1u << 2;

struct PluginPosixFdSupport {
    // Since the watch is level-triggered, a handler that leaves data unread is called again at
    // once; flags can hold several of the bits.
    void (*on_fd)(const Plugin* plugin, int fd, std::uint32_t flags);
};
static_assert(sizeof(PluginPosixFdSupport) == 8);
static_assert(offsetof(PluginPosixFdSupport, on_fd) == 0);

struct HostPosixFdSupport {
    bool (*register_fd)(const Host* host, int fd, std::uint32_t flags);
    // Replaces the watched set: to add writing to reading, pass both bits, 1 + 2 = 3.
    bool (*modify_fd)(const Host* host, int fd, std::uint32_t flags);
    // Comes before the descriptor is closed, because the system may give the same number to
    // another file, which the host would then watch.
    bool (*unregister_fd)(const Host* host, int fd);
};
static_assert(sizeof(HostPosixFdSupport) == 24);
static_assert(offsetof(HostPosixFdSupport, register_fd) == 0 && offsetof(HostPosixFdSupport, modify_fd) == 8 &&
              offsetof(HostPosixFdSupport, unregister_fd) == 16);

// ---------------------------------------------------------------------------------
// Log

enum LogSeverity : std::int32_t {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
    LOG_FATAL = 4,
    // This and the next value name who broke the rules, not a degree above fatal, so a filter by
    // plain comparison would rank them too high.
    LOG_HOST_MISBEHAVING = 5,
    LOG_PLUGIN_MISBEHAVING = 6,
};

struct HostLog {
    void (*log)(const Host* host, std::int32_t severity, const char* message);  // a LogSeverity
};
static_assert(sizeof(HostLog) == 8);
static_assert(offsetof(HostLog, log) == 0);

}  // namespace clap_glue::abi
