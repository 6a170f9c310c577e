!Put Keywords Here, check Charge and Multiplicity.
#

 chfclbr.gzmat

0  1
C           0.00000         0.00000         0.00000
H           1.09000         0.00000         0.00000
F          -0.45000         0.00000         1.27279
Cl         -0.59000         1.44521        -0.83440
Br         -0.64667        -1.58400        -0.91454

