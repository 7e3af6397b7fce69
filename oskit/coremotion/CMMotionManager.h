// CoreMotion's accelerometer, scripted (this machine has no motion sensor): motion managers read one
// process-wide script of samples, one per update interval, and hand each to their queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace oskit
{
class NSOperationQueue;
class NSTimer;

// Acceleration in g along the device's axes.
struct CMAcceleration
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct CMAccelerometerData
{
    CMAcceleration acceleration;
    // Host-clock seconds at which the sample was taken.
    double timestamp = 0.0;
};

using CMAccelerometerHandler = std::function<void(const CMAccelerometerData& data)>;

// The sensor's readings. The samples are read in order, one per update of any motion manager; when
// they run out the last one repeats, as a device left alone keeps reporting the same gravity. With no
// script the device lies face up: (0, 0, -1).
class CMAccelerometerScript
{
public:
    static void setSamples(std::vector<CMAcceleration> samples);
    static void append(const CMAcceleration& sample);
    // Back to the device lying face up with nothing pending.
    static void reset();
    // The reading the next update takes.
    static CMAcceleration next();
};

class CMMotionManager
{
public:
    CMMotionManager();
    // Stops the updates: no handler runs after the manager is gone.
    ~CMMotionManager();

    bool isAccelerometerAvailable() const { return true; }
    bool isAccelerometerActive() const { return _updates != nullptr; }

    // Seconds between samples; 0.01 s at the least, the sensor's fastest rate.
    double accelerometerUpdateInterval() const { return _interval; }
    void setAccelerometerUpdateInterval(double interval);

    // Starts sampling on the calling thread's run loop; each sample's handler runs on `queue`. A
    // running update is replaced. A null queue or handler starts nothing.
    void startAccelerometerUpdatesToQueue(NSOperationQueue* queue, CMAccelerometerHandler handler);
    // No handler runs after this, not even for a sample already on its way through the queue.
    void stopAccelerometerUpdates();

    // The latest sample, or null before the first.
    const CMAccelerometerData* accelerometerData() const { return _hasData ? &_data : nullptr; }

    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

private:
    struct Updates
    {
        NSOperationQueue* queue = nullptr;
        CMAccelerometerHandler handler;
    };

    void startTimer();
    void sample();

    double _interval = 0.01;
    std::shared_ptr<Updates> _updates;
    std::shared_ptr<NSTimer> _timer;
    CMAccelerometerData _data;
    bool _hasData = false;
};
} // namespace oskit
