// The metrics support's process-wide state and its request channel: fixed
// request records, validated against the platform kind and their sizes,
// handled in place and answered with a status word in word 0.
#pragma once

#include <cstdint>

inline constexpr uint32_t kMetricsRequestEnable = 2;
inline constexpr uint32_t kMetricsRequestApplicationRegisters = 13;
inline constexpr uint32_t kMetricsRequestDeviceParameters = 14;
inline constexpr uint32_t kMetricsRequestGroup = 0x10000;
inline constexpr uint32_t kMetricsGroupAdapterState = 1;
inline constexpr uint32_t kMetricsGroupInterval = 3;
inline constexpr uint32_t kMetricsGroupSetConfiguration = 4;
inline constexpr uint32_t kMetricsGroupReportBufferSize = 14;

inline constexpr int32_t kChannelDone = 0;
inline constexpr int32_t kChannelBadBuffer = 1;
inline constexpr int32_t kChannelUnsupportedRequest = 2;
inline constexpr int32_t kChannelUnsupportedPlatform = 3;
inline constexpr int32_t kChannelNotEnabled = 5;
inline constexpr int32_t kChannelRegisterRefused = 7;

inline constexpr uint32_t kAdapterStateOutputSize = 12300;
inline constexpr uint32_t kSetConfigurationOutputSize = 6784;

struct MetricsState {
    void* reportBuffer;  // never mapped
    uint8_t enabled;
    int32_t platformKind;
    int32_t coreConfigurationClass;
    uint8_t platformKnown;
    uint32_t reportMode;
    uint32_t reportBufferFlag;
    uint32_t singleReport;  // 1, carried in the set-configuration answer
    int32_t processId;
};

struct MetricsRequestHandler {
    uint32_t enableCount;
    uint32_t applicationEntryLimit;
    int32_t coreConfigurationCode;  // 255 until fetched
    uint32_t renderingCores;
    uint32_t threadsPerCore;
};

// At library load: clears the state, the device description and the
// handler, and installs the device layer's metrics hooks.
void InitMetricsState();
const MetricsState& GetMetricsState();
const MetricsRequestHandler& GetMetricsRequestHandler();

// The channel: 0 on success, otherwise the failure code (1, 2 or 3).
// Codes 5 and 7 are reported to the caller as success, with status word 1
// and 7. `context` and the two trailing values are carried, not used.
int32_t SubmitMetricsRequest(void* context, uint32_t* request, uint32_t inputSize,
                             uint32_t* response, uint32_t outputSize, uint8_t callerFlag,
                             void* reserved);

// The platform kind, copied from the device description once known.
int32_t GetPlatformKind();
bool RequestMetricsEnable(uint32_t value);
void RefreshMetricsState();
bool QueryMetricsDeviceParameters(uint32_t* renderingCores, uint32_t* threadsPerCore,
                                  uint32_t* coreCode);
// Never refuses unless asked to: the hidden raw sets rely on it.
bool CheckRawQueryPermission(const char* name, uint8_t refuse);
bool IsMetricsEnabled();
void SetMetricsEnabled(uint8_t enabled);
// Sends the interval of a report pair (both timestamps extended to 64
// bits); the channel result.
int32_t SendMetricsInterval(uint64_t begin, uint64_t end);
// The answer of the report-buffer size request; 0 when the channel fails.
uint32_t QueryReportBufferSize();
