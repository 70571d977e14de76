package org.example.snap;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferUShort;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;

/**
 * An application of its own package on the camera client: opens the camera of
 * a folder, takes one 16-bit frame of the whole sensor and prints its size and
 * mean count.
 *
 * <pre>
 * javac -cp VizodozuCamera.jar -d classes example/SnapFrame.java
 * java -cp VizodozuCamera.jar:classes org.example.snap.SnapFrame &lt;folder&gt;   (Windows: ; for :)
 * </pre>
 *
 * The folder holds VizodozuCameraNative.dll and the camera maker's libraries
 * (or the simulator's). Exit code 0 on success, 1 when the camera answers a
 * failure, 2 when the folder does not fit this JVM.
 */
public final class SnapFrame {
    private SnapFrame() {}

    public static void main(String[] args) {
        if (args.length != 1) {
            System.err.println("usage: SnapFrame <folder with VizodozuCameraNative.dll>");
            System.exit(2);
        }
        try (Camera camera = Camera.open(args[0])) {
            CameraDescription description = camera.describe();
            CameraSettings settings = CameraSettings.forFullSensor(description);
            settings.exposure = 20;
            camera.setUp(settings);
            camera.start();
            BufferedImage frame = camera.grabRaw(true);
            camera.stop();
            short[] pixels = ((DataBufferUShort) frame.getRaster().getDataBuffer()).getData();
            long sum = 0;
            for (short pixel : pixels) sum += pixel & 0xFFFF;
            System.out.printf("camera 0x%X, serial %d: frame %d x %d, mean count %.1f%n", description.cameraType,
                              description.serialNumber, frame.getWidth(), frame.getHeight(),
                              (double) sum / pixels.length);
        } catch (UnsatisfiedLinkError e) {
            System.err.println(e.getMessage());
            System.exit(2);
        } catch (CameraException e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
    }
}
