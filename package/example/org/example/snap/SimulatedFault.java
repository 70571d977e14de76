package org.example.snap;

import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.SimulatorFolder;

/**
 * Tries the client without a camera: copies the package's library and
 * simulator into a new folder, chooses a simulated camera model and makes the
 * camera's second arm fail, then opens the camera and sets it up twice.
 *
 * <pre>
 * javac -cp VizodozuCamera.jar:gson.jar -d classes example/SimulatedFault.java
 * java -cp VizodozuCamera.jar:gson.jar:classes org.example.snap.SimulatedFault . &lt;scratch folder&gt;
 * </pre>
 * (Windows: ; for :). SimulatorFolder writes the simulator's data file with
 * Gson, so gson.jar goes on the class path beside the client. Exit code 0 when
 * the camera answered as chosen, 1 otherwise.
 */
public final class SimulatedFault {
    private static final String MODEL = "mono16-512";
    private static final int FAULT = 0x80230011;

    private SimulatedFault() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: SimulatedFault <unpacked package folder> <folder to make the copy in>");
            System.exit(2);
        }
        Path packageFolder = Paths.get(args[0]);
        SimulatorFolder folder = SimulatorFolder.copyToNewFolder(packageFolder, Paths.get(args[1]), "simulated-");
        System.out.println("models " + folder.models());
        folder.selectModel(MODEL);
        folder.addFault("Kavri_ArmCamera", FAULT, 2);
        try (Camera camera = Camera.open(folder.path().toString())) {
            CameraDescription description = camera.describe();
            System.out.println(MODEL + ": " + description);
            CameraSettings settings = CameraSettings.forFullSensor(description);
            camera.setUp(settings);
            System.out.println("first set-up: ok");
            try {
                camera.setUp(settings);
                System.out.println("second set-up: ok, but the fault was chosen for it");
                System.exit(1);
            } catch (CameraException e) {
                System.out.printf("second set-up: %s%n", e.getMessage());
                if (e.code() != FAULT) System.exit(1);
            }
        }
    }
}
