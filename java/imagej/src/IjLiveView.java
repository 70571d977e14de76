import ij.IJ;
import ij.ImageListener;
import ij.ImagePlus;
import ij.process.ByteProcessor;
import ij.process.ColorProcessor;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;

import java.util.concurrent.atomic.AtomicLong;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraException;
import vizodozu.camera.ResultCodes;

/**
 * Shows the camera's frames in an ImagePlus as they arrive, from a thread of
 * its own. Each frame is acquired into a second pixel array and then swapped
 * in, so the window never shows a half-written frame. Closing the image stops
 * the view (and, through the callback, the camera).
 */
final class IjLiveView implements ImageListener {
    /** What the live image holds. */
    enum Kind {
        /** 8-bit grey through the camera's display range. */
        GREY,
        /** 0x00RRGGBB: colour on a colour sensor, pseudo-colour on a monochrome one. */
        COLOUR,
        /** The camera's 16-bit counts; ImageJ's display range shows them. */
        RAW
    }

    private final Camera camera;
    private final ImagePlus image;
    private final Kind kind;
    private final boolean externalTrigger;
    private final long joinMillis;
    private final Runnable onClosed;
    private volatile Runnable onFailed = () -> {};
    /** Held while a frame is swapped in, so that a closing window never sees it half done. */
    private final Object swapLock = new Object();
    private final AtomicLong frames = new AtomicLong();
    private final Thread thread;
    private volatile boolean running;
    private boolean closeHandled;  // guarded by swapLock
    private volatile double rawMin, rawMax;
    private volatile RuntimeException failure;
    /** System.nanoTime() until which the frame counter leaves the status bar to a command's result. */
    private volatile long statusHeldUntil = System.nanoTime();

    /**
     * @param joinMillis how long {@link #stop} waits for the frame in flight (the frame wait's limit)
     * @param onClosed run on a thread of its own when the user closes the image
     */
    IjLiveView(Camera camera, ImagePlus image, Kind kind, boolean externalTrigger, long joinMillis,
               Runnable onClosed) {
        this.camera = camera;
        this.image = image;
        this.kind = kind;
        this.externalTrigger = externalTrigger;
        this.joinMillis = joinMillis;
        this.onClosed = onClosed;
        this.rawMin = image.getDisplayRangeMin();
        this.rawMax = image.getDisplayRangeMax();
        this.thread = new Thread(this::loop, "Camera live view");
        thread.setDaemon(true);
    }

    /** Run on a thread of its own when a camera call ends the view. */
    void onFailed(Runnable action) {
        onFailed = action;
    }

    void start() {
        running = true;
        ImagePlus.addImageListener(this);
        thread.start();
    }

    /**
     * Stops the thread and waits for the frame in flight; true when the thread has ended.
     * A long exposure cannot be cut short, so the status bar says what the wait is for.
     */
    boolean stop() {
        synchronized (swapLock) {
            running = false;
            closeHandled = true;  // stopped on purpose: a later close needs no callback
        }
        ImagePlus.removeImageListener(this);
        if (Thread.currentThread() == thread) return true;
        try {
            long shortWait = Math.min(joinMillis, 500);
            thread.join(shortWait);
            if (thread.isAlive()) {
                IJ.showStatus("Camera: stopping the live view after the frame being exposed (at most "
                              + (joinMillis + 999) / 1000 + " s)");
                thread.join(joinMillis - shortWait);
                IJ.showStatus(thread.isAlive() ? "Camera: the live view's frame did not end" : "Camera: live view stopped");
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return !thread.isAlive();
    }

    /** Keeps the frame counter out of the status bar for a while, so that a command's result can be read. */
    void holdStatus(long millis) {
        statusHeldUntil = System.nanoTime() + millis * 1_000_000;
    }

    boolean isRunning() {
        return running && thread.isAlive();
    }

    long framesShown() {
        return frames.get();
    }

    /** What ended the view, if a camera call did; null otherwise. */
    RuntimeException failure() {
        return failure;
    }

    ImagePlus image() {
        return image;
    }

    Kind kind() {
        return kind;
    }

    /** The ImageJ display range of a {@link Kind#RAW} view, applied from the next frame on. */
    void setRawDisplayRange(double min, double max) {
        rawMin = min;
        rawMax = max;
    }

    private void loop() {
        Object back = newProcessor(kind, image.getWidth(), image.getHeight()).getPixels();
        long started = System.nanoTime();
        while (running) {
            try {
                acquire(camera, kind, back, true);
            } catch (RuntimeException e) {
                if (!running) break;
                // In external trigger mode a frame wait that runs out only means no trigger came.
                if (externalTrigger && e instanceof CameraException
                    && ((CameraException) e).code() == ResultCodes.ACQUIRE_FAILED) {
                    IJ.showStatus("Camera live: waiting for an external trigger");
                    continue;
                }
                failure = e;
                running = false;
                IJ.log("Camera live view stopped: " + e.getMessage() + "\nLive View starts it again; if it fails"
                       + " again, Close Camera first, then Live View (this opens the camera anew).");
                IJ.showStatus("Camera live view stopped: " + e.getMessage());
                // Not on this thread: stopping the camera waits for this thread to end.
                Thread stopper = new Thread(onFailed, "Camera live stop");
                stopper.setDaemon(true);
                stopper.start();
                break;
            }
            long n;
            try {
                synchronized (swapLock) {
                    if (!running) break;
                    back = swapIn(image, kind, back, rawMin, rawMax);
                    n = frames.incrementAndGet();
                }
                image.updateAndDraw();
            } catch (RuntimeException e) {
                // ImageJ may flush a closed image before its listeners hear of it.
                if (!running) break;
                if (flushed()) {
                    closed();
                    break;
                }
                throw e;
            }
            long now = System.nanoTime();
            double seconds = (now - started) / 1e9;
            if (now - statusHeldUntil >= 0)
                IJ.showStatus(String.format("Camera live: frame %d, %.1f frames/s", n, n / Math.max(seconds, 1e-3)));
        }
    }

    // ---- Shared with the session: the image of a kind, one frame into it -------------

    static ImageProcessor newProcessor(Kind kind, int width, int height) {
        switch (kind) {
            case GREY: return new ByteProcessor(width, height);
            case COLOUR: return new ColorProcessor(width, height);
            default: return new ShortProcessor(width, height);
        }
    }

    static boolean fits(ImagePlus image, Kind kind, int width, int height) {
        int type = kind == Kind.GREY ? ImagePlus.GRAY8 : kind == Kind.COLOUR ? ImagePlus.COLOR_RGB : ImagePlus.GRAY16;
        return image != null && image.getType() == type && image.getWidth() == width && image.getHeight() == height
               && image.getStackSize() == 1;
    }

    static void acquire(Camera camera, Kind kind, Object pixels, boolean newFrame) {
        switch (kind) {
            case GREY: camera.acquireGrey((byte[]) pixels, newFrame); break;
            case COLOUR: camera.acquireColour((int[]) pixels, newFrame); break;
            default: camera.acquireRaw((short[]) pixels, newFrame); break;
        }
    }

    /** Puts the pixels into the image and returns the array it showed before. */
    private static Object swapIn(ImagePlus image, Kind kind, Object pixels, double rawMin, double rawMax) {
        ImageProcessor processor = image.getProcessor();
        Object shown = processor.getPixels();
        processor.setPixels(pixels);
        if (kind == Kind.RAW) processor.setMinAndMax(rawMin, rawMax);
        return shown;
    }

    /**
     * Shows the camera's last frame again (no new frame), e.g. after the
     * display range or balance changed while no view runs.
     */
    static void showLastFrame(Camera camera, ImagePlus image, Kind kind, double rawMin, double rawMax) {
        Object pixels = newProcessor(kind, image.getWidth(), image.getHeight()).getPixels();
        acquire(camera, kind, pixels, false);
        swapIn(image, kind, pixels, rawMin, rawMax);
        image.updateAndDraw();
    }

    // ---- ImageListener ---------------------------------------------------------------

    private boolean flushed() {
        ImageProcessor processor = image.getProcessor();
        return processor == null || processor.getPixels() == null;
    }

    /** The user closed the image: stop, and let the callback stop the camera. */
    private void closed() {
        synchronized (swapLock) {
            if (closeHandled) return;
            closeHandled = true;
            running = false;
        }
        ImagePlus.removeImageListener(this);
        // Not on the event thread: stopping waits for the frame in flight.
        Thread stopper = new Thread(onClosed, "Camera live stop");
        stopper.setDaemon(true);
        stopper.start();
    }

    @Override
    public void imageClosed(ImagePlus closed) {
        if (closed == image && running) closed();
    }

    @Override
    public void imageOpened(ImagePlus opened) {}

    @Override
    public void imageUpdated(ImagePlus updated) {}
}
