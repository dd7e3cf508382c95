#include "gl/query/perf/metrics_state.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "gl/query/perf/metrics_configuration.h"
#include "gl/query/perf/metrics_device.h"
#include "os/command_buffer.h"
#include "os/os_device.h"

namespace {

constexpr int32_t kCodeNotFetched = 255;

MetricsState g_state;
MetricsRequestHandler g_handler;

bool SupportedKind(int32_t kind) {
    return kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 9;
}

int32_t ValidateGroupRequest(const uint32_t* request, uint32_t inputSize, uint32_t outputSize) {
    if (inputSize <= 7 || outputSize <= 7) return kChannelBadBuffer;
    const uint32_t subtype = request[1];
    if (subtype > 14 || subtype == 0) return kChannelUnsupportedRequest;
    switch (subtype) {
        case kMetricsGroupAdapterState:
            if (outputSize < kAdapterStateOutputSize || inputSize < 16) return kChannelBadBuffer;
            break;
        case kMetricsGroupInterval:
            if (outputSize < 40 || inputSize < 24) return kChannelBadBuffer;
            if (g_state.enabled == 0) return kChannelNotEnabled;
            break;
        case kMetricsGroupSetConfiguration:
            if (outputSize < kSetConfigurationOutputSize || inputSize < 12)
                return kChannelBadBuffer;
            break;
        default:
            break;
    }
    return kChannelDone;
}

int32_t ValidateRequest(const uint32_t* request, uint32_t inputSize, const uint32_t* response,
                        uint32_t outputSize) {
    if (request == nullptr || response == nullptr || inputSize <= 3 || outputSize <= 3) {
        return kChannelBadBuffer;
    }
    if (!SupportedKind(GetPlatformKind())) return kChannelUnsupportedPlatform;
    const uint32_t code = request[0];
    if (code == kMetricsRequestGroup) return ValidateGroupRequest(request, inputSize, outputSize);
    if (code > 29 || code == 5 || code == 6 || code == 9) return kChannelUnsupportedRequest;
    switch (code) {
        case kMetricsRequestEnable:
            if (inputSize <= 7) return kChannelBadBuffer;
            break;
        case kMetricsRequestApplicationRegisters:
            g_handler.applicationEntryLimit = (inputSize - 4) / 8;
            if (g_handler.applicationEntryLimit != 256 && g_handler.applicationEntryLimit != 128) {
                return kChannelBadBuffer;
            }
            break;
        case kMetricsRequestDeviceParameters:
            if (outputSize <= 15) return kChannelBadBuffer;
            if (g_state.enabled == 0) return kChannelNotEnabled;
            break;
        default:
            break;
    }
    return kChannelDone;
}

int32_t ChangeEnableCount(uint32_t value) {
    if (value != 0) {
        ++g_handler.enableCount;
    } else {
        if (g_handler.enableCount == 0) return kChannelNotEnabled;
        --g_handler.enableCount;
        g_state.enabled = g_handler.enableCount != 0;
    }
    GetPlatformKind();
    if (g_handler.coreConfigurationCode == kCodeNotFetched) {
        GetDeviceParameters(&g_handler.renderingCores, &g_handler.threadsPerCore,
                            &g_handler.coreConfigurationCode);
    }
    if (value != 0) g_state.enabled = g_handler.enableCount != 0;
    return kChannelDone;
}

int32_t HandleRequest(const uint32_t* request, uint32_t* response) {
    switch (request[0]) {
        case kMetricsRequestEnable:
            return ChangeEnableCount(request[1] & 0xFF);
        case kMetricsRequestApplicationRegisters: {
            const uint32_t limit = g_handler.applicationEntryLimit;
            return StoreApplicationConfiguration(request + 1, request + 1 + limit, limit)
                       ? kChannelDone
                       : kChannelRegisterRefused;
        }
        case kMetricsRequestDeviceParameters:
            response[1] = static_cast<uint32_t>(g_handler.coreConfigurationCode);
            response[2] = g_handler.renderingCores;
            response[3] = g_handler.threadsPerCore;
            return kChannelDone;
        case kMetricsRequestGroup:
            break;
        default:
            return kChannelDone;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(response);
    if (request[1] == kMetricsGroupAdapterState) {
        bytes[12296] = g_state.reportBuffer != nullptr;
        bytes[12297] = 1;
        bytes[12298] = g_state.enabled;
    } else if (request[1] == kMetricsGroupSetConfiguration) {
        const uint32_t set = request[2];
        MetricsConfigurationBlock block;
        std::memcpy(&block, bytes + 8, sizeof(block));
        BuildMetricSetConfiguration(&block, set, g_handler.coreConfigurationCode);
        std::memcpy(bytes + 8, &block, sizeof(block));
        std::memcpy(bytes + 6772, &g_state.reportBufferFlag, 4);
        std::memcpy(bytes + 6776, &g_state.reportMode, 4);
        std::memcpy(bytes + 6780, &g_state.singleReport, 4);
    }
    return kChannelDone;
}

// The device layer's view of the metrics support.
bool HookSetDevice(int32_t productFamily, const FeatureTable* features) {
    return SetMetricsDevice(productFamily, features) == kMetricsStatusSuccess;
}

bool HookEnable(bool on) {
    return RequestMetricsEnable(on ? 1 : 0);
}

bool HookFill(PerfQueryState* query) {
    auto* block = static_cast<MetricsConfigurationBlock*>(query->registerConfiguration);
    return block != nullptr && GetClockGatingList(block);
}

bool HookCompare(PerfQueryState* query, uint32_t* last, void* record) {
    auto* block = static_cast<MetricsConfigurationBlock*>(query->registerConfiguration);
    if (block == nullptr) return false;
    block->clockGatingFlag = query->carriesRegisterConfiguration != 0;
    const bool changed = CheckConfigurationChanged(block, last, static_cast<uint32_t*>(record));
    block->list1ToProgram = changed ? block->list1Count : 0;
    block->list2ToProgram = changed ? block->list2Count : 0;
    return changed;
}

constexpr DeviceMetricsHooks kHooks{HookSetDevice, HookEnable, HookFill, HookCompare};

}  // namespace

void InitMetricsState() {
    g_state = MetricsState{};
    g_state.processId = static_cast<int32_t>(getpid());
    g_state.platformKind = -1;
    g_state.coreConfigurationClass = 14;
    g_state.reportMode = 0xFFFFFFFF;
    g_state.reportBufferFlag = 0;
    g_state.singleReport = 1;
    ResetMetricsDevice();
    g_handler = MetricsRequestHandler{};
    g_handler.coreConfigurationCode = kCodeNotFetched;
    ResetApplicationConfiguration();
    SetDeviceMetricsHooks(&kHooks);
}

const MetricsState& GetMetricsState() {
    return g_state;
}

const MetricsRequestHandler& GetMetricsRequestHandler() {
    return g_handler;
}

int32_t SubmitMetricsRequest(void* /*context*/, uint32_t* request, uint32_t inputSize,
                             uint32_t* response, uint32_t outputSize, uint8_t /*callerFlag*/,
                             void* /*reserved*/) {
    int32_t code = ValidateRequest(request, inputSize, response, outputSize);
    if (code == kChannelDone) code = HandleRequest(request, response);
    if (response != nullptr && outputSize > 3) {
        response[0] = code == kChannelDone ? 0 : code == kChannelRegisterRefused ? 7 : 1;
    }
    return code == kChannelNotEnabled || code == kChannelRegisterRefused ? kChannelDone : code;
}

int32_t GetPlatformKind() {
    if (g_state.platformKnown == 0) {
        const MetricsDeviceDescription& description = GetMetricsDeviceDescription();
        g_state.platformKind = description.platformKind;
        g_state.coreConfigurationClass = description.coreConfigurationClass;
        if (g_state.platformKind != -1) g_state.platformKnown = 1;
    }
    return g_state.platformKind;
}

bool RequestMetricsEnable(uint32_t value) {
    uint32_t request[2] = {kMetricsRequestEnable, value & 0xFF};
    return SubmitMetricsRequest(nullptr, request, 8, request, 4, 0, nullptr) == kChannelDone;
}

void RefreshMetricsState() {
    std::vector<uint32_t> request(kAdapterStateOutputSize / 4, 0);
    request[0] = kMetricsRequestGroup;
    request[1] = kMetricsGroupAdapterState;
    request[2] = static_cast<uint32_t>(g_state.processId);
    if (SubmitMetricsRequest(nullptr, request.data(), 16, request.data(), kAdapterStateOutputSize,
                             0, nullptr) == kChannelDone &&
        request[0] == 0) {
        g_state.enabled = reinterpret_cast<const uint8_t*>(request.data())[12298];
    }
}

bool QueryMetricsDeviceParameters(uint32_t* renderingCores, uint32_t* threadsPerCore,
                                  uint32_t* coreCode) {
    uint32_t request[4] = {kMetricsRequestDeviceParameters, 0, 0, 0};
    if (SubmitMetricsRequest(nullptr, request, 4, request, 16, 0, nullptr) != kChannelDone) {
        return false;
    }
    *renderingCores = request[2];
    *threadsPerCore = request[3];
    *coreCode = request[1];
    return true;
}

bool CheckRawQueryPermission(const char* /*name*/, uint8_t refuse) {
    return refuse == 0;
}

bool IsMetricsEnabled() {
    return g_state.enabled != 0;
}

void SetMetricsEnabled(uint8_t enabled) {
    g_state.enabled = enabled;
}

int32_t SendMetricsInterval(uint64_t begin, uint64_t end) {
    uint32_t request[10] = {kMetricsRequestGroup, kMetricsGroupInterval};
    std::memcpy(request + 2, &begin, 8);
    std::memcpy(request + 4, &end, 8);
    return SubmitMetricsRequest(nullptr, request, 24, request, 40, 0, nullptr);
}

uint32_t QueryReportBufferSize() {
    uint32_t request[2] = {kMetricsRequestGroup, kMetricsGroupReportBufferSize};
    if (SubmitMetricsRequest(nullptr, request, 8, request, 8, 0, nullptr) != kChannelDone) return 0;
    return request[1];
}
