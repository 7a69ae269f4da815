/*
 * Binds the room-device model's ports to the implementations of this folder. real() creates no
 * service itself: it fills a struct with factories, and each call of a factory makes a new object
 * that the caller owns. The ports' virtual destructors are defined here as well, which lets the
 * model delete a service through its port.
 */
#include "room_device/ByomServices.h"

#include "core/Settings.h"
#include "room_device/BYOMDeviceDiscoveryService.h"
#include "room_device/BYOMTCPClientService.h"
#include "room_device/BYOMWebRTCClient.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/ExternalVideoOutputService.h"
#include "room_device/VirtualAudioPCMWriter.h"

ByomDiscoveryPort::~ByomDiscoveryPort() = default;
ByomLinkPort::~ByomLinkPort() = default;
ByomWebRTCPort::~ByomWebRTCPort() = default;
ByomVideoOutputPort::~ByomVideoOutputPort() = default;
ByomMicrophoneWriterPort::~ByomMicrophoneWriterPort() = default;

ByomServices ByomServices::real()
{
    ByomServices services;
    services.discovery = [] {
        // The port and destinations the settings name, as screen projection
        // looks for devices; the broadcast rule on port 54301 without them.
        BYOMDeviceDiscoveryService::Options options;
        // Without a port in the settings the options keep their own default. The settings are read
        // inside the factory, so a change takes effect with the next discovery service made.
        if (const auto port = Settings::roomDeviceDiscoveryPort())
            options.broadcastPort = *port;
        options.targets = Settings::roomDeviceDiscoveryTargets();
        return std::make_unique<BYOMDeviceDiscoveryService>(std::move(options));
    };
    services.link = [] { return std::make_unique<BYOMTCPClientService>(); };
    services.webRTC = [] { return std::make_unique<BYOMWebRTCClient>(); };
    services.videoOutput = [](qint64 frameRate) { return std::make_unique<ExternalVideoOutputService>(frameRate); };
    services.microphoneWriter = [](std::size_t capacityFrames,
                                   QString* error) -> std::unique_ptr<ByomMicrophoneWriterPort> {
        VirtualAudioPCMWriterError failure;
        auto writer = VirtualAudioPCMWriter::create(capacityFrames, &failure);
        // The reason is passed on only if the caller gave a place for it; a null writer alone
        // already signals the failure.
        if (!writer && error)
            *error = failure.description();
        return writer;
    };
    services.extensionActivator = [] {
        return std::make_unique<ExtensionActivator>(ExtensionActivator::defaultOptions());
    };
    return services;
}
