// The drivetrain, brakes and steering primitives of a bike: the engine as one
// rotating mass driving the rear wheel through a slipping clutch spring,
// automatic shifting, the brake motors, and the steering torque, slip angle
// and servo the dynamics step and the robot driver use.
#pragma once

struct Bike;

float bike_engine_rpm(const Bike* b);
// The engine torque at the current speed and throttle, with the wheelie cut.
float bike_engine_torque(const Bike* b);
// One tick of shifting, clutch, engine and brakes.
void bike_drivetrain(Bike* b);
// torque about the steering axis: on the front wheel, its opposite on the frame.
void bike_steer_torque(Bike* b, float torque);
// The front wheel's slip angle (radians); 0 below 1 ft/s.
float bike_slip_angle(const Bike* b);
// The steering angle (radians, positive turning the fork about the steering
// axis): the fork's axle direction against the frame's, seen along the axis.
float bike_steering_angle(const Bike* b);
// Servo output in [-2/3, 2/3] driving the steering hinge toward target radians.
float bike_steer_servo(const Bike* b, float target);
