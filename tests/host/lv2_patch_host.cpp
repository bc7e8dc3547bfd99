// A bare LV2 host for the bundle tests: it loads the LV2 binary itself (no
// framework between) and speaks to the plug-in only through its atom ports,
// as Ardour and jalv do.
//
//   lv2_patch_host <bundle> <atom in port> <atom out port> <port count>
//
// Prints one line per step: the properties and values of the patch:Set
// messages the plug-in sent back after
//   "get"         a patch:Get without a property (every parameter),
//   "quiet"       a block with nothing in it,
//   "get-one"     a patch:Get naming the first parameter of the first answer,
//   "restored"    a restore of the plug-in's own saved state,
// then plays two instances with a song position in the bar and beat form
// (time:bar, time:barBeat), sent once in the first block, in 4/4 and in 6/8;
// the processors report their transport on the way out through
// ORVELLINE_HOST_PROBE.
#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr size_t kAtomBytes = 1 << 16;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "lv2_patch_host: %s\n", message.c_str());
    std::exit(2);
}

struct Uris {
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names{""};
    LV2_URID map(const char* uri) {
        auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(names.size()));
        if (added) names.emplace_back(uri);
        return it->second;
    }
    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Uris*>(h)->map(uri); }
    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID id) {
        auto* self = static_cast<Uris*>(h);
        return id < self->names.size() ? self->names[id].c_str() : nullptr;
    }
};

struct Host {
    Uris uris;
    LV2_URID_Map map{&uris, Uris::mapFn};
    LV2_URID_Unmap unmap{&uris, Uris::unmapFn};
    int32_t maxBlock = kBlock;
    int32_t sequenceSize = kAtomBytes;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map}, unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr}, bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[5]{&mapFeature, &unmapFeature, &optionsFeature, &bounded, nullptr};

    Host() {
        const LV2_URID intType = uris.map(LV2_ATOM__Int);
        options.push_back({LV2_OPTIONS_INSTANCE, 0, uris.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                           &maxBlock});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, uris.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType,
                           &sequenceSize});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        optionsFeature.data = options.data();
    }
};

struct Plugin {
    Host& host;
    const LV2_Descriptor* descriptor;
    LV2_Handle handle;
    int atomIn, atomOut;
    std::vector<std::vector<float>> ports;
    std::vector<uint8_t> in = std::vector<uint8_t>(kAtomBytes), out = std::vector<uint8_t>(kAtomBytes);
    LV2_Atom_Forge forge{};

    Plugin(Host& h, const LV2_Descriptor* d, const char* bundle, int atomInPort, int atomOutPort, int portCount)
        : host(h), descriptor(d), atomIn(atomInPort), atomOut(atomOutPort) {
        handle = d->instantiate(d, kRate, bundle, host.features);
        if (handle == nullptr) fail("the plug-in did not instantiate");
        ports.assign(static_cast<size_t>(portCount), std::vector<float>(kBlock, 0.0f));
        for (int p = 0; p < portCount; ++p) {
            if (p == atomIn) d->connect_port(handle, static_cast<uint32_t>(p), in.data());
            else if (p == atomOut) d->connect_port(handle, static_cast<uint32_t>(p), out.data());
            else d->connect_port(handle, static_cast<uint32_t>(p), ports[static_cast<size_t>(p)].data());
        }
        ports.back()[0] = 1.0f;  // the last control port: "enabled"
        lv2_atom_forge_init(&forge, &host.map);
        if (d->activate != nullptr) d->activate(handle);
    }
    ~Plugin() {
        if (descriptor->deactivate != nullptr) descriptor->deactivate(handle);
        descriptor->cleanup(handle);
    }

    // Starts the block's input sequence in the caller's frame; the caller
    // forges events into it.
    void begin(LV2_Atom_Forge_Frame& frame) {
        lv2_atom_forge_set_buffer(&forge, in.data(), in.size());
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
    }
    // Runs one block and answers the patch:Set messages it sent, in order.
    std::vector<std::pair<std::string, float>> run(LV2_Atom_Forge_Frame& frame) {
        lv2_atom_forge_pop(&forge, &frame);
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(out.data());
        seq->atom.type = host.uris.map(LV2_ATOM__Chunk);
        seq->atom.size = static_cast<uint32_t>(out.size() - sizeof(LV2_Atom));
        descriptor->run(handle, kBlock);
        std::vector<std::pair<std::string, float>> sets;
        const LV2_URID object = host.uris.map(LV2_ATOM__Object), set = host.uris.map(LV2_PATCH__Set);
        const LV2_URID property = host.uris.map(LV2_PATCH__property), value = host.uris.map(LV2_PATCH__value);
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            if (ev->body.type != object) continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            if (obj->body.otype != set) continue;
            const LV2_Atom* p = nullptr;
            const LV2_Atom* v = nullptr;
            lv2_atom_object_get(obj, property, &p, value, &v, 0);
            if (p == nullptr || v == nullptr || v->size != sizeof(float)) continue;
            sets.emplace_back(host.uris.names[reinterpret_cast<const LV2_Atom_URID*>(p)->body],
                              reinterpret_cast<const LV2_Atom_Float*>(v)->body);
        }
        return sets;
    }
    void patchGet(const char* propertyUri) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, host.uris.map(LV2_PATCH__Get));
        if (propertyUri != nullptr) {
            lv2_atom_forge_key(&forge, host.uris.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, host.uris.map(propertyUri));
        }
        lv2_atom_forge_pop(&forge, &object);
    }
    // A song position as Ardour sends it: the bar and the beat within it.
    void position(int64_t bar, float barBeat, float beatsPerBar, int32_t beatUnit, int64_t frame) {
        LV2_Atom_Forge_Frame object;
        auto& u = host.uris;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, u.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, barBeat);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, bar);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, beatUnit);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, beatsPerBar);
        lv2_atom_forge_key(&forge, u.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, 120.0f);
        lv2_atom_forge_pop(&forge, &object);
    }
};

void print(const char* step, const std::vector<std::pair<std::string, float>>& sets) {
    std::printf("%s", step);
    for (const auto& [property, value] : sets) std::printf(" %s=%.9g", property.c_str(), static_cast<double>(value));
    std::printf("\n");
}

// The state interface's store and retrieve, through one saved property.
struct Saved {
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> values;
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                  uint32_t) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        static_cast<Saved*>(h)->values[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
        auto& values = static_cast<Saved*>(h)->values;
        const auto it = values.find(key);
        if (it == values.end()) return nullptr;
        *size = it->second.second.size();
        *type = it->second.first;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.second.data();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) fail("usage: lv2_patch_host <bundle> <atom in port> <atom out port> <port count>");
    const std::string bundle = std::string(argv[1]) + "/";
    void* library = dlopen((bundle + "libOrvelline.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(dlerror());
    auto* entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (entry == nullptr) fail("no lv2_descriptor");
    const LV2_Descriptor* descriptor = entry(0);
    const int atomIn = std::atoi(argv[2]), atomOut = std::atoi(argv[3]), portCount = std::atoi(argv[4]);

    Host host;
    {
        Plugin plugin(host, descriptor, bundle.c_str(), atomIn, atomOut, portCount);
        LV2_Atom_Forge_Frame frame;
        plugin.begin(frame);
        plugin.patchGet(nullptr);
        const auto all = plugin.run(frame);
        print("get", all);
        plugin.begin(frame);
        print("quiet", plugin.run(frame));
        plugin.begin(frame);
        plugin.patchGet(all.empty() ? "urn:none" : all.front().first.c_str());
        print("get-one", plugin.run(frame));

        const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
        if (state == nullptr) fail("no state interface");
        Saved saved;
        state->save(plugin.handle, Saved::store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
        state->restore(plugin.handle, Saved::retrieve, &saved, 0, host.features);
        plugin.begin(frame);
        print("restored", plugin.run(frame));
    }
    // The bar and beat form, once at the start, then twenty blocks more.
    for (const auto& [bar, barBeat, beatsPerBar, beatUnit] :
         {std::tuple<int64_t, float, float, int32_t>{2, 1.5f, 4.0f, 4}, {1, 3.0f, 6.0f, 8}}) {
        Plugin plugin(host, descriptor, bundle.c_str(), atomIn, atomOut, portCount);
        LV2_Atom_Forge_Frame frame;
        plugin.begin(frame);
        plugin.position(bar, barBeat, beatsPerBar, beatUnit, 96000);
        plugin.run(frame);
        for (int i = 0; i < 20; ++i) {
            plugin.begin(frame);
            plugin.run(frame);
        }
        std::printf("played bar %lld beat %g of %g/%d\n", static_cast<long long>(bar), static_cast<double>(barBeat),
                    static_cast<double>(beatsPerBar), beatUnit);
    }
    std::fflush(stdout);
    std::_Exit(0);  // the framework's threads may outlive an unload
}
